#pragma once
// A made-up power-supply class folder, for pointing the miner at a machine on mains or on battery.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace ostrova::testing {

// A power-supply class folder written in a temporary directory, removed with the fixture.
class FakePowerSupplies {
public:
    FakePowerSupplies()
        : dir_(std::filesystem::temp_directory_path() /
               ("ostrova-power-" + std::to_string(::getpid()) + "-" + std::to_string(next_id()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~FakePowerSupplies() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Writes each (file, value) pair into the supply's folder.
    using Files = std::vector<std::pair<std::string, std::string>>;
    void supply(const std::string& name, const Files& files) {
        std::filesystem::create_directories(dir_ / name);
        for (const auto& [file, value] : files) std::ofstream(dir_ / name / file) << value << '\n';
    }
    const std::filesystem::path& dir() const { return dir_; }

    // A laptop: a battery, and an adapter that is plugged in or not.
    void laptop(bool on_mains) {
        supply("AC", {{"type", "Mains"}, {"online", on_mains ? "1" : "0"}});
        supply("BAT0", {{"type", "Battery"}, {"status", on_mains ? "Charging" : "Discharging"}});
    }

private:
    static int next_id() {
        static std::atomic<int> id{0};
        return ++id;
    }
    std::filesystem::path dir_;
};

}  // namespace ostrova::testing
