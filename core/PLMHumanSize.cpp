// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMHumanSize.h"

#include <QLocale>

#include <cmath>

// Formats a byte count by dividing by 1,000 until the value, rounded to the unit's decimals, stays
// under 1,000.
QString PLMHumanSize(quint64 bytes)
{
    if (bytes == 0) {
        return QStringLiteral("Zero KB");
    }
    if (bytes == 1) {
        return QStringLiteral("1 byte");
    }
    if (bytes < 1000) {
        return QStringLiteral("%1 bytes").arg(bytes);
    }
    struct Unit {
        const char *name;
        int decimals;
    };
    static constexpr Unit units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    long double value = static_cast<long double>(bytes) / 1000.0L;
    const QLocale locale;
    for (size_t i = 0; i < std::size(units); ++i) {
        const long double scale = std::pow(10.0L, units[i].decimals);
        const long double rounded = std::round(value * scale) / scale;
        // Tested after rounding: 999,999 bytes round to 1000 KB, so the loop goes on and gives "1
        // MB". The last unit takes whatever is left.
        if (rounded < 1000.0L || i + 1 == std::size(units)) {
            QString number = locale.toString(static_cast<double>(rounded), 'f', units[i].decimals);
            // No padded zeros: "1.50" is "1.5" and "2.0" is "2".
            if (units[i].decimals > 0) {
                // Only for units with decimals, or "500 KB" would lose its own zeros. The point is
                // the locale's, as in the formatted number.
                const QString point = locale.decimalPoint();
                while (number.endsWith(QLatin1Char('0'))) {
                    number.chop(1);
                }
                if (number.endsWith(point)) {
                    number.chop(point.size());
                }
            }
            return number + QLatin1Char(' ') + QLatin1String(units[i].name);
        }
        value /= 1000.0L;
    }
    return {};
}
