#include "miner/power.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace ostrova {
namespace {

constexpr const char* default_power_supply_dir = "/sys/class/power_supply";

// The first line of a one-value sysfs file; empty when it cannot be read.
std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

bool is_battery(const PowerSupply& supply) {
    return supply.type == "Battery";
}

bool belongs_to_a_device(const PowerSupply& supply) {
    return supply.scope == "Device";
}

}  // namespace

std::filesystem::path power_supply_dir() {
    const char* chosen = std::getenv(power_supply_dir_variable);
    return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path(default_power_supply_dir);
}

std::vector<PowerSupply> read_power_supplies(const std::filesystem::path& dir) {
    std::vector<PowerSupply> supplies;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const auto& folder = it->path();
        PowerSupply supply{.type = first_line(folder / "type"),
                           .online = std::nullopt,
                           .status = first_line(folder / "status"),
                           .scope = first_line(folder / "scope")};
        if (const std::string online = first_line(folder / "online"); !online.empty()) supply.online = online != "0";
        supplies.push_back(std::move(supply));
    }
    return supplies;
}

bool runs_on_battery(std::span<const PowerSupply> supplies) {
    bool battery = false, discharging = false, charging = false, external = false;
    for (const PowerSupply& supply : supplies) {
        if (belongs_to_a_device(supply)) continue;
        if (is_battery(supply)) {
            battery = true;
            discharging = discharging || supply.status == "Discharging";
            charging = charging || supply.status == "Charging";
            continue;
        }
        if (supply.type.empty()) continue;
        if (supply.online.value_or(false)) return false;  // an adapter, a USB-C charger: on mains
        external = true;
    }
    if (!battery) return false;
    // Adapters listed and none of them online: the battery is all there is, unless it charges from a source the
    // class does not list. With no adapter listed at all, only the battery's own status can tell.
    return discharging || (external && !charging);
}

bool runs_on_battery(const std::filesystem::path& dir) {
    return runs_on_battery(read_power_supplies(dir));
}

}  // namespace ostrova
