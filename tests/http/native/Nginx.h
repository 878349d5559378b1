#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Environment.h"
#include "tests/support/Files.h"
#include "tests/support/Socket.h"
#include "tests/support/posix/Process.h"

// nginx on loopback, for native tests. It uses nothing of the library.
namespace Testing {

class Nginx {
public:
    struct Server {
        std::string options = {};            // of "listen", such as "ssl" or "ssl http2"
        std::string directives = {};         // such as ProxyTo's
        std::string certificate = "server";  // one of the test certificates
    };

    // Every server serves the same folder, which takes PUT and DELETE.
    explicit Nginx(std::initializer_list<Server> servers) : m_servers(servers)
    {
        std::filesystem::create_directory(m_dir / "root");
        std::string config =
            "daemon off; master_process off; pid nginx.pid; events { worker_connections 4096; }\n"
            "http { access_log access.log; root root; client_max_body_size 0;\n"
            "dav_methods PUT DELETE; create_full_put_path on;\n";
        for (const std::string kind : {"client_body", "proxy", "fastcgi", "scgi", "uwsgi"}) {
            config += kind + "_temp_path " + kind + ";\n";
        }
        for (const Server& server : servers) {
            m_ports.push_back(FreePort());
            config += "server { listen 127.0.0.1:" + std::to_string(m_ports.back()) + " " + server.options +
                      "; ssl_certificate " + CertificateFile(server.certificate) + "; ssl_certificate_key " +
                      KeyFile(server.certificate) + ";\n" + server.directives + "}\n";
        }
        WriteFile(m_dir / "nginx.conf", config + "}\n");
        m_process.emplace(
            std::vector<std::string>{"/usr/sbin/nginx", "-p", m_dir.Path(), "-c", "nginx.conf", "-e", "stderr"});
        for (const uint16_t port : m_ports) {
            EXPECT_TRUE(WaitForListener(port)) << m_process->Errors();
        }
    }

    // Directives that put TLS, or whatever else the server has, in front of a plain back-end.
    static std::string ProxyTo(uint16_t port)
    {
        return "location / { dav_methods off; proxy_pass http://127.0.0.1:" + std::to_string(port) +
               "; proxy_http_version 1.1; proxy_set_header Host $http_host; }\n";
    }

    uint16_t Port(size_t server = 0) const { return m_ports[server]; }
    std::string Url(const std::string& target, size_t server = 0) const
    {
        const bool tls = m_servers[server].options.find("ssl") != std::string::npos;
        return (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(Port(server)) + target;
    }

    // Where the file of a target lies.
    std::string File(const std::string& target) const { return m_dir / ("root" + target); }

private:
    const std::vector<Server> m_servers;
    TempDir m_dir;
    std::vector<uint16_t> m_ports;
    std::optional<Process> m_process;
};

}  // namespace Testing
