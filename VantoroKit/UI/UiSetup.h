// Prepares the application and a QML engine for Vantoro's pages: the style,
// the icon theme, the module's import path and the image providers. Called
// by the app and by the page tests before anything is loaded. Also the
// options the windowed programs share. Main thread only.
#pragma once

#include <QString>
#include <QStringList>

class QQmlEngine;
class QQuickWindow;

namespace UiSetup {

// Before the first window: style, icon theme, fonts. REQUIRES: a QApplication exists.
void prepareApplication();

// Import path of the static module and the "symbol", "fileicon" and "thumb" image providers.
void prepareEngine(QQmlEngine& engine);

// ---- program options ----

// Prints "`program` <version>" for "--version" or `help` for "--help" and
// answers true: the program is done. False for any other arguments.
// Needs no QApplication (and no window system).
bool printedInformation(int argc, char** argv, const char* program, const char* help);

// The argument that follows `name`; empty when absent.
QString option(const QStringList& args, const QString& name);

// "--screenshot FILE": saves `window` to FILE and ends the application, with
// 0 when saved, else 1 and a line naming `program` on standard error. The
// shot is the first frame drawn once every shown item with a "settled"
// property (pages, the main window's content) says true, or at the latest
// after "--screenshot-delay MS" (else `defaultDelay`) milliseconds. Does
// nothing without the option. `window` may close meanwhile.
void screenshotOnRequest(QQuickWindow* window, const QStringList& args, int defaultDelay, const char* program);

}  // namespace UiSetup
