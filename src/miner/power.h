#pragma once
// Where the machine takes its power from, as the kernel's power-supply class lists it: one folder per supply
// holding `type`, `online`, `status` and `scope` files.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrova {

// Replaces /sys/class/power_supply: for tests, and for machines that mount the class elsewhere.
inline constexpr const char* power_supply_dir_variable = "OSTROVA_POWER_SUPPLY_DIR";

struct PowerSupply {
    std::string type;            // "Battery", "Mains", "USB", ...; empty when unreadable
    std::optional<bool> online;  // empty where the supply has no `online` file
    std::string status;          // a battery's "Charging", "Discharging", "Full", ...
    std::string scope;           // "Device" for a mouse's or a headset's own battery
};

// The folder the environment names, else /sys/class/power_supply.
[[nodiscard]] std::filesystem::path power_supply_dir();

// Every supply listed in `dir`; none when the folder is missing or unreadable.
[[nodiscard]] std::vector<PowerSupply> read_power_supplies(const std::filesystem::path& dir);

// True only when the machine has a battery of its own and no external supply feeds it. A machine without a
// battery never runs on one; a peripheral's battery does not count.
[[nodiscard]] bool runs_on_battery(std::span<const PowerSupply> supplies);
[[nodiscard]] bool runs_on_battery(const std::filesystem::path& dir);

}  // namespace ostrova
