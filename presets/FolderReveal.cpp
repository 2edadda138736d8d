#include "presets/FolderReveal.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tamrel::presets
{
namespace
{

// The opener's full path from PATH, found before forking (the child may only make calls
// that are safe after fork in a threaded process).
std::string findOpener()
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true)
    {
        const auto colon = rest.find(':');
        const auto dir = rest.substr(0, colon);
        if (! dir.empty() && dir.front() == '/')
        {
            std::string candidate(dir);
            candidate += "/xdg-open";
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

} // namespace

bool revealFolderToUser(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/')
        return false;
    const auto opener = findOpener();
    if (opener.empty())
        return false;

    std::vector<char*> argv { const_cast<char*>(opener.c_str()), const_cast<char*>(folder.c_str()), nullptr };
    // Two forks: the opener is handed to init at once, so no zombie is left with the host.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        if (::fork() == 0)
        {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    pid_t waited = 0;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    // A host that ignores SIGCHLD has its children reaped for it (ECHILD): started all the same.
    return waited < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace tamrel::presets
