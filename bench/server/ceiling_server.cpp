// The ceiling for the load benchmark: the server's own HTTP transport answering every request
// with a fixed small JSON body, no database, no rules, no disk.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/http/router.h"
#include "server/http/server.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: droplane-bench-ceiling-server [--port N] [--threads N]\n"
      "Answers every request on 127.0.0.1 with a fixed small body: the load benchmark's ceiling.\n";
  dd::server::HttpServerOptions options;
  for (int i = 1; i < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 < argc && a == "--port") options.port = std::atoi(argv[i + 1]);
    else if (i + 1 < argc && a == "--threads") options.threads = std::atoi(argv[i + 1]);
    else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  dd::server::Router router;
  // Answered through the same kind of route as the database's, so that both take one path
  // through the transport.
  router.add_prefix_async("*", "/", [](const dd::server::HttpRequest&, dd::server::Replier reply) {
    dd::server::HttpResponse r;
    r.body = "1798070000000";
    reply.send(std::move(r));
  });
  dd::server::HttpServer server(router, options);
  std::string error;
  if (!server.listen(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", server.port());
  std::fflush(stdout);
  server.run(true);
  return 0;
}
