// The server task of a build without the web interface: it ends at once and says why.
#include "cli/server_task.hpp"

namespace trovane {

Result<void> run_server(std::uint16_t, bool) {
  return fail("the web interface is not available in this build");
}

}  // namespace trovane
