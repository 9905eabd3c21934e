// Everything the updates model and page tests check and install against:
// a private home with its Applications folder, the HTTPS test server for
// feeds, store lookups and downloads, Homebrew as a stand-in script, and
// the model's services over the real checker and installer, each call noted.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VantoroKit/Updates/Updates.h"
#include "tests/TestEnv.h"
#include "tests/TestServer.h"
#include "tests/VantoroKit/Updates/EditorFixture.h"

namespace updatesworld {

class World {
 public:
  World() {
    if (!server.running()) return;
    UrlSession::Options o = UpdateChecker::sessionOptions();
    o.caFile = server.ca();
    o.idle = std::chrono::seconds(2);  // a download that stalls fails soon
    session = std::make_unique<UrlSession>(o);
    std::filesystem::create_directories(home / "tmp");
    // Homebrew: "outdated" prints the casks file; "upgrade" succeeds. Every call is logged.
    editorfixture::writeScript(home / "bin/brew", "#!/bin/sh\necho \"$*\" >> '" + home / "brew.log" +
                                                      "'\n"
                                                      "[ \"$1\" = outdated ] && cat '" +
                                                      home / "casks.json" + "'\nexit 0\n");
    casks({});
  }

  bool ready() const { return server.running(); }
  std::string whyNot() const { return server.whyNot(); }
  std::string apps() const { return home / "Applications"; }
  std::string editor() const { return apps() + "/Editor.app"; }

  // The outdated casks Homebrew lists, each 1.0 to 2.0.
  void casks(const std::vector<std::string>& names) {
    std::string json = R"({"casks":[)";
    for (size_t i = 0; i < names.size(); ++i)
      json += (i ? "," : "") + std::string(R"({"name":")") + names[i] +
              R"(","installed_versions":["1.0"],"current_version":"2.0"})";
    testenv::writeFile(home / "casks.json", json + "]}");
  }

  // A feed offering `version` of the file at `download` (an address).
  void feed(const std::string& path, const std::string& version, const std::string& download, size_t length,
            const std::string& signature, bool notes) {
    testenv::writeFile(
        server.www() + "/" + path,
        R"(<?xml version="1.0"?><rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>)"
        R"(<sparkle:version>)" +
            version + R"(</sparkle:version>)" +
            (notes ? R"(<sparkle:releaseNotesLink>https://example.com/notes</sparkle:releaseNotesLink>)" : "") +
            R"(<enclosure url=")" + download + R"(" length=")" + std::to_string(length) + R"(" sparkle:edSignature=")" +
            signature + R"("/></item></channel></rss>)");
  }

  // Editor 2.0 with a feed offering 2.1, a signed zip (or one whose signature is wrong).
  void editorWithFeed(bool goodSignature = true) {
    const std::string bytes = archivemaker::make(archivemaker::Format::zip, editorfixture::newVersion(""));
    testenv::writeFile(server.www() + "/Editor-2.1.zip", bytes);
    feed("feeds/editor.xml", "2.1", server.url("Editor-2.1.zip"), bytes.size(),
         signer.sign(goodSignature ? bytes : bytes + "!"), true);
    editorfixture::install(editor(), std::nullopt, signer.publicKey(), server.url("feeds/editor.xml"));
  }

  // An app from the store whose lookup offers 1.5 (with a store page when `track` is given).
  void storeApp(const std::string& name, const std::string& id, const std::string& track) {
    appstree::bundle(apps() + "/" + name + ".app",
                     {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", std::string("1.0")}},
                     appstree::Format::xml, true);
    testenv::writeFile(server.www() + "/lookup/" + id + ".json",
                       R"({"resultCount":1,"results":[{)" + (track.empty() ? "" : R"("trackId":)" + track + ",") +
                           R"("bundleId":")" + id + R"(","version":"1.5"}]})");
  }

  // An app with a feed at `feedPath` (relative to the server) and version `version` ("" for none).
  void feedApp(const std::string& name, const std::string& id, const std::string& version,
               const std::string& feedPath) {
    appstree::Keys keys = {{"CFBundleIdentifier", id}, {"SUFeedURL", server.url(feedPath)}};
    if (!version.empty()) keys.push_back({"CFBundleShortVersionString", version});
    appstree::bundle(apps() + "/" + name + ".app", keys);
  }

  void plainApp(const std::string& name, const std::string& id) {
    appstree::bundle(apps() + "/" + name + ".app",
                     {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", std::string("3.2")}});
  }

  UpdatesServices services() {
    UpdatesServices s;
    UpdateChecker::Config check;
    check.session = session.get();
    check.storeEndpoint = "https://127.0.0.1:" + std::to_string(server.port());
    check.systemVersion = "Debian GNU/Linux 12 (bookworm)";
    check.brewPaths = {home / "bin/brew"};
    // Flatpak and apt only when a test put its stand-ins on PATH (tests/LinuxApps.h).
    check.flatpak = check.systemPackages = linuxApps;
    UpdateInstaller::Config install;
    install.session = session.get();
    install.temporary = home / "tmp";
    install.history = &history;
    install.running = [](const std::string&) { return false; };
    s.apps = [this] { return AppBundles::all(false, {apps()}); };
    s.check = [this, check](const std::vector<AppBundle>& list) {
      note("check");
      return UpdateChecker::check(list, check);
    };
    s.install = [this, install](const AppUpdate& u) {
      note("install " + u.name);
      return UpdateInstaller::install(u, false, install);
    };
    s.brew = [this] { return UpdateChecker::brew({home / "bin/brew"}); };
    s.runBrew = [this](const std::string& path, const std::vector<std::string>& args, double timeout) {
      if (args.front() == "upgrade") note("brew " + args.back());
      return UpdateChecker::runBrew(path, args, timeout);
    };
    s.updateFlatpak = [this, real = UpdatesServices::standard().updateFlatpak](const AppUpdate& u) {
      note("flatpak " + u.name);
      return real(u);
    };
    s.open = [this](const std::string& url) { note("open " + url); };
    s.settings = &Settings::standard();
    return s;
  }

  // What the services were asked, in order.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
  }

  bool linuxApps = false;
  testenv::TempHome home;
  testserver::TestServer server;
  std::unique_ptr<UrlSession> session;
  archivemaker::Signer signer;
  History history{std::nullopt};  // memory only

 private:
  void note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mu_);
    log_.push_back(what);
  }
  std::mutex mu_;
  std::vector<std::string> log_;  // guarded by mu_
};

}  // namespace updatesworld
