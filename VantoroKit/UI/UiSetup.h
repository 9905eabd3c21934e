// Prepares the application and a QML engine for Vantoro's pages: the style,
// the icon theme, the module's import path and the image providers. Called
// by the app and by the page tests before anything is loaded.
#pragma once

class QQmlEngine;

namespace UiSetup {

// Before the first window: style, icon theme, fonts. REQUIRES: a QApplication exists.
void prepareApplication();

// Import path of the static module and the "symbol", "fileicon" and "thumb" image providers.
void prepareEngine(QQmlEngine& engine);

}  // namespace UiSetup
