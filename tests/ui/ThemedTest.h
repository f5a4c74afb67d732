// A test whose views read their colours from a theme choice of its own, over settings in the
// test's private home.
#pragma once

#include "core/UserDefaults.h"
#include "ui/ThemeChoice.h"

#include <QDir>
#include <QImage>
#include <QLayout>
#include <QWidget>

#include <gtest/gtest.h>

class ThemedTest : public ::testing::Test
{
protected:
    ThemedTest() { ThemeChoice::install(&choice); }
    ~ThemedTest() override { ThemeChoice::install(nullptr); }

    void useTheme(const QString &id, ColorScheme scheme = ColorScheme::light)
    {
        defaults.setValue(QStringLiteral("appearance"),
                          scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        defaults.setValue(QStringLiteral("theme"), id);
    }

    const ChromeColors<QColor> &chrome() const { return choice.chrome(); }

    static QImage render(QWidget &widget)
    {
        widget.ensurePolished();
        if (widget.layout())
            widget.layout()->activate();
        return widget.grab().toImage();
    }

    UserDefaults defaults{QDir::home().filePath(QStringLiteral("settings.conf"))};
    ThemeChoice choice{&defaults};
};

// Colours within one step of 8-bit rounding, for pixels that antialiasing or blending touched.
inline ::testing::AssertionResult nearColor(const QColor &actual, const QColor &expected, int tolerance = 2)
{
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}
