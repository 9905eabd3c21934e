// The never-list, one row per entry: taking any store off the list fails
// this table. Names come as the folders are named in a home.
#include "VantoroKit/Recognition/KeptStores.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeptStores, EveryStoreIsKept) {
  const char* const kept[] = {
      // Keys, keyrings and password stores.
      ".ssh", ".gnupg", "keyrings", "kwalletd", "kwallet", ".password-store", ".pki", "keepassxc", "Bitwarden",
      "1Password",
      // Mail and chat profiles.
      ".thunderbird", "evolution", "geary", ".claws-mail", "kmail2", "akonadi", "Mail", ".maildir", "Signal", "Element",
      "TelegramDesktop", ".purple",
      // Cloud and container credentials, containers' storage.
      ".aws", ".azure", "gcloud", ".kube", ".docker", "containers", ".oci", ".terraform.d", ".minikube", "rclone", "gh",
      ".netrc", ".git-credentials",
      // Wallets.
      ".bitcoin", ".electrum", ".electrum-ltc", ".electron-cash", ".ethereum", ".bitmonero", ".litecoin", ".dogecoin",
      "Exodus", "Ledger Live", ".sparrow", ".walletwasabi",
      // Encrypted-home folders.
      ".Private", ".ecryptfs",
      // Windows-compatibility prefixes and game libraries.
      ".wine", "wineprefixes", ".steam", "Steam", ".PlayOnLinux", "bottles", "lutris", "Games",
      // Fonts.
      "fonts", ".fonts", "fontconfig",
      // The user's own folders.
      "Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", "Templates", "Videos",
      // Toolchains' shared homes.
      ".cargo", ".rustup", ".gradle", ".m2",
      // The desktop's own.
      "dconf", "pulse", "autostart", "systemd", "environment.d", "menus", "applications", "icons", "themes", "mime",
      "sounds", "Trash", "gnome-session", "gnome-shell", "nautilus", "ibus", "xdg-desktop-portal", "flatpak",
      "pipewire", "wireplumber", "dbus-1", "session", "xorg", "gvfs-metadata", "tracker3", "goa-1.0", "user-dirs.dirs",
      ".config", ".local", ".cache", ".var", ".mozilla", ".thumbnails", "recently-used.xbel", "mesa_shader_cache",
      "at-spi", "kdeconnect", "plasma", "xfce4", "lxsession", "cinnamon", "mate", "Vantoro",
      // The desktop's settings by prefix.
      "gtk-3.0", "gtk-4.0", "qt5ct", "QtProject", "kdeglobals", "kde.org",
      // Flatpak apps whose data is such a store.
      "com.valvesoftware.Steam", "org.mozilla.Thunderbird", "org.signal.Signal", "org.telegram.desktop", "im.riot.Riot",
      "org.gnome.Evolution", "org.gnome.Geary", "com.usebottles.bottles", "net.lutris.Lutris",
      "org.keepassxc.KeePassXC", "com.bitwarden.desktop", "org.electrum.electrum",
      // ... and what lies under their identifiers.
      "com.valvesoftware.Steam.Utility.steamtinkerlaunch",
      // A part before a dot.
      "keyrings.bak", "ssh.old"};
  for (const char* name : kept) EXPECT_TRUE(KeptStores::kept(name)) << name;
}

TEST(KeptStores, AppsFoldersAreNot) {
  const char* const apps[] = {"htop",
                              "w3m",
                              ".irssi",
                              "Slack",
                              "google-chrome",
                              "chromium",
                              "Code",
                              "com.spotify.Client",
                              "org.gnome.Maps",
                              "notetool",
                              "steamx",
                              "com.valvesoftware.SteamLink",
                              "signal-cli",
                              "",
                              ".",
                              "docs",
                              "cargo-watch",
                              "org.mozilla.firefox"};
  for (const char* name : apps) EXPECT_FALSE(KeptStores::kept(name)) << name;
}

}  // namespace
