// A stand-in forecast service over HTTPS on 127.0.0.1 with a certificate made by openssl,
// and curl sent to it for the forecast host by a wrapper first on PATH (trusted through
// CURL_CA_BUNDLE): for the shell's own process, or given to a child through `env`.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "apps/tanvo_shell/applets/weather.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace shelltest {

// The forecast service on 127.0.0.1 with a certificate of its own, and curl sent to it
// for the forecast host by a wrapper on PATH.
struct Forecast_Service {
    testkit::Temp_Dir dir{"forecast"};
    std::optional<testkit::Process> server;
    std::optional<shelltest::Env> path, bundle;
    std::string error;
    std::vector<std::string> env;  // the same for a child
    std::filesystem::path log = dir.path / "queries", mode = dir.path / "mode";

    Forecast_Service() {
        std::filesystem::path cert = dir.path / "cert.pem", key = dir.path / "key.pem";
        auto made =
            testkit::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj",
                          "/CN=api.open-meteo.com", "-addext", "subjectAltName=DNS:api.open-meteo.com"});
        if (made.status != 0) {
            error = "openssl: " + made.output;
            return;
        }
        std::filesystem::path port_file = dir.path / "port";
        auto p =
            testkit::spawn({"python3", (testkit::source_dir() / "apps/tanvo_shell/testing/peers/forecast.py").string(),
                            cert.string(), key.string(), port_file.string(), log.string(), mode.string()},
                           {.log = dir.path / "server.log"});
        if (!p) {
            error = p.error();
            return;
        }
        server = std::move(*p);
        if (!testkit::wait_for([&] { return std::filesystem::exists(port_file); }, std::chrono::seconds(30))) {
            error = "the service didn't start: " + server->log_text();
            return;
        }
        std::string port;
        std::ifstream(port_file) >> port;
        auto r = testkit::run({"sh", "-c", "command -v curl"});
        std::string curl = r.output.substr(0, r.output.find('\n'));
        std::filesystem::create_directories(dir.path / "bin");
        std::ofstream(dir.path / "bin" / "curl")
            << "#!/bin/sh\nexec " << curl << " --connect-to api.open-meteo.com:443:127.0.0.1:" << port << " \"$@\"\n";
        std::filesystem::permissions(dir.path / "bin" / "curl", std::filesystem::perms::owner_all);
        std::string path_value = (dir.path / "bin").string() + ":" + std::getenv("PATH");
        env = {"PATH=" + path_value, "CURL_CA_BUNDLE=" + cert.string()};
        path.emplace("PATH", path_value.c_str());
        bundle.emplace("CURL_CA_BUNDLE", cert.string().c_str());
    }
    void answer(const std::string& m) { std::ofstream(mode) << m; }
    std::vector<std::string> queries() const {
        std::ifstream in(log);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Runs the fetch the command starts and gives its one message.
    static std::optional<tanvo_shell::Weather_Fetched> run(veska::Cmd<tanvo_shell::Msg> c) {
        if (c.core.kind != veska::Cmd_Kind::Job) return std::nullopt;
        shelltest::Job_Run job(c.core.work, c.core.data);
        job.thread.join();
        auto msgs = job.take();
        if (msgs.size() != 1 || !std::holds_alternative<tanvo_shell::Weather_Fetched>(msgs[0]))
            return std::nullopt;
        return std::get<tanvo_shell::Weather_Fetched>(msgs[0]);
    }
};

}  // namespace shelltest
