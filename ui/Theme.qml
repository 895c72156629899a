pragma Singleton
import QtQuick

// The palette and the few numbers every screen shares, named once.
QtObject {
    readonly property color background: "#0A0E1A"
    readonly property color card: "#1A2035"
    readonly property color cardBorder: "#2A3550"
    readonly property color inputBackground: "#1E2642"
    readonly property color hoverFill: "#252D45"
    readonly property color accent: "#3B82F6"
    readonly property color positive: "#10B981"
    readonly property color brand: "#06B6D4"
    readonly property color warning: "#F59E0B"
    readonly property color negative: "#EF4444"
    readonly property color text: "#F1F5F9"
    readonly property color secondaryText: "#94A3B8"
    readonly property color mutedText: "#64748B"
    readonly property color selection: "#0078D4"
    readonly property color syncBarBackground: "#111827"

    // Hovered buttons keep hue and saturation and lose 15 % of their HSV value (Qt.darker divides by it).
    readonly property real hoverDarkening: 1.15

    // The smallest window every screen is laid out for. A desktop with less room than this gets a smaller window
    // whose screen area scrolls.
    readonly property int windowMinimumWidth: 420
    readonly property int windowMinimumHeight: 680

    // Qt 6.4 layouts have no stretch factors and give spare room in proportion to each cell's preferred size.
    // Between minimum and preferred size they share it in proportion to (preferred - minimum) instead, so cells
    // that must split spare room equally take their content size as minimum and this same excess on top of it.
    readonly property real equalShareExcess: 1000000

    function tint(base: color, opacity: real): color {
        return Qt.rgba(base.r, base.g, base.b, opacity)
    }
}
