#pragma once
// Picture storage under /v0/b/<bucket>/o: upload (raw or multipart), metadata with download
// tokens, download, delete. Only "/<uid>.png" is writable, by that uid; every upload also
// writes the 200 x 200 rendition "/<uid>_200x200.png". Objects live in <data_dir>/storage.

namespace dd::server {

class Router;
struct ServerContext;

/// Adds the storage routes; `ctx` must outlive the router.
void register_storage_routes(Router& router, ServerContext& ctx);

}  // namespace dd::server
