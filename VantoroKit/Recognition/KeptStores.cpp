#include "VantoroKit/Recognition/KeptStores.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace KeptStores {
namespace {

// Lower-case names, without a leading ".", by what they hold.
constexpr std::array kNames{
    // Keys, keyrings and password stores.
    "ssh", "gnupg", "keyrings", "kwalletd", "kwallet", "password-store", "pki", "keepassxc", "bitwarden", "1password",
    // Mail and chat profiles ("mozilla" below holds Thunderbird's too).
    "thunderbird", "evolution", "geary", "claws-mail", "kmail2", "akonadi", "mail", "maildir", "signal", "element",
    "telegramdesktop", "purple",
    // Cloud and container credentials, and containers' own storage.
    "aws", "azure", "gcloud", "kube", "docker", "containers", "oci", "terraform.d", "minikube", "rclone", "gh", "netrc",
    "git-credentials",
    // Wallets.
    "bitcoin", "electrum", "electrum-ltc", "electron-cash", "ethereum", "bitmonero", "litecoin", "dogecoin", "exodus",
    "ledger live", "sparrow", "walletwasabi",
    // Encrypted-home folders.
    "private", "ecryptfs",
    // Windows-compatibility prefixes and game libraries.
    "wine", "wineprefixes", "steam", "playonlinux", "bottles", "lutris", "games",
    // Fonts.
    "fonts", "fontconfig",
    // The user's own folders.
    "desktop", "documents", "downloads", "music", "pictures", "public", "templates", "videos",
    // Toolchains' homes that every install of the tool shares (and their credentials).
    "cargo", "rustup", "gradle", "m2",
    // The desktop's own settings and data, and the XDG folders themselves.
    "dconf", "pulse", "autostart", "systemd", "environment.d", "menus", "applications", "icons", "themes", "mime",
    "sounds", "trash", "gnome-session", "gnome-shell", "nautilus", "ibus", "xdg-desktop-portal", "flatpak", "pipewire",
    "wireplumber", "dbus-1", "session", "xorg", "gvfs-metadata", "tracker3", "goa-1.0", "user-dirs", "config", "local",
    "cache", "var", "mozilla", "thumbnails", "recently-used", "mesa_shader_cache", "at-spi", "kdeconnect", "plasma",
    "xfce4", "lxsession", "cinnamon", "mate", "vantoro"};

// Prefixes of the desktop's settings ("gtk-3.0", "qt5ct", "kdeglobals").
constexpr std::array kPrefixes{"gtk-", "qt", "kde"};

// Flatpak apps whose data folder is one of the stores above, lower-case.
constexpr std::array kApps{"com.valvesoftware.steam",
                           "org.mozilla.thunderbird",
                           "org.signal.signal",
                           "org.telegram.desktop",
                           "im.riot.riot",
                           "org.gnome.evolution",
                           "org.gnome.geary",
                           "com.usebottles.bottles",
                           "net.lutris.lutris",
                           "org.keepassxc.keepassxc",
                           "com.bitwarden.desktop",
                           "org.electrum.electrum"};

template <typename List>
bool listed(const List& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

bool kept(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  std::string_view n = lower;
  if (n.size() > 1 && n[0] == '.') n.remove_prefix(1);
  if (n.empty()) return false;
  if (listed(kNames, n)) return true;
  if (std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return n.starts_with(p); }))
    return true;
  if (const size_t dot = n.find('.'); dot != std::string_view::npos && listed(kNames, n.substr(0, dot))) return true;
  return std::any_of(kApps.begin(), kApps.end(), [&](std::string_view id) {
    return n == id || (n.size() > id.size() && n.starts_with(id) && n[id.size()] == '.');
  });
}

}  // namespace KeptStores
