// Loads plug-in libraries away from the main program, so that a plug-in that crashes or hangs
// takes none of the user's work with it. Each library is loaded in a child process of its own.
//
//   dabrion-plugin-host --list <folder>   one line per "*.so" file of the folder, by name:
//       plugin <TAB> hex(path) <TAB> hex(name)       a plug-in and its display name
//       refused <TAB> hex(path) <TAB> reason          not loaded: others can change it
//       damaged <TAB> hex(path) <TAB> hex(text)       its description function failed
//     (files that do not load or lack "getdllinfo" are left out)
//   dabrion-plugin-host <path>             runs the plug-in's "work"; one line on standard output:
//       ok | noexport | refused <TAB> reason | unloadable <TAB> hex(text) | stopped <TAB> hex(text)
//     the plug-in's own output goes to standard error.
//
// Reasons: "world-writable", "foreign-owner", "missing".

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRecordSize = 516;
constexpr int kNameOffset = 9;
// A description that takes this long is taken for a hang.
constexpr unsigned kListSeconds = 5;

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why `path` must not be loaded, or empty. Root and the user may own it; nobody else may write it.
std::string unsafeReason(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return "missing";
    if (st.st_mode & S_IWOTH)
        return "world-writable";
    if (st.st_uid != getuid() && st.st_uid != 0)
        return "foreign-owner";
    return {};
}

std::string unsafeFileOrFolder(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    const std::string resolved = real ? real : path;
    free(real);
    if (std::string why = unsafeReason(folderOf(resolved)); !why.empty())
        return why;
    return unsafeReason(resolved);
}

std::string readAll(int fd)
{
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return out;
}

void writeAll(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (errno != EINTR)
            return;
    }
}

// How a child ended, in words; empty when it exited with code 0.
std::string endOf(int status)
{
    if (WIFSIGNALED(status)) {
        const char *name = strsignal(WTERMSIG(status));
        return name ? name : "signal " + std::to_string(WTERMSIG(status));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "exit code " + std::to_string(WEXITSTATUS(status));
    return {};
}

// Runs `body` in a child whose answer comes through a pipe. Returns the answer and the end.
template <class Body>
std::pair<std::string, int> inChild(Body body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {{}, -1};
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {{}, -1};
    }
    if (pid == 0) {
        close(fds[0]);
        body(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string answer = readAll(fds[0]);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {answer, status};
}

int list(const std::string &folderArg)
{
    std::string folder = folderArg;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return 0; // no folder, no plug-ins
    if (std::string why = unsafeReason(folder); !why.empty()) {
        closedir(dir);
        printf("refused\t%s\t%s\n", hex(folder).c_str(), why.c_str());
        return 0;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(dir)) {
        const std::string n = e->d_name;
        if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0)
            names.push_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const std::string &n : names) {
        const std::string path = folder + "/" + n;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (std::string why = unsafeFileOrFolder(path); !why.empty()) {
            printf("refused\t%s\t%s\n", hex(path).c_str(), why.c_str());
            continue;
        }
        paths.push_back(path);
    }
    // One child describes the files in turn, one answer line per file as soon as it has it. When
    // a file kills the child, that file is told as damaged and a new child goes on after it.
    size_t next = 0;
    while (next < paths.size()) {
        const size_t from = next;
        auto [answer, status] = inChild([&paths, from](int out) {
            for (size_t i = from; i < paths.size(); ++i) {
                alarm(kListSeconds);
                std::string line = "-\n";
                if (void *lib = dlopen(paths[i].c_str(), RTLD_NOW | RTLD_LOCAL)) {
                    if (auto info = reinterpret_cast<void (*)(void *)>(dlsym(lib, "getdllinfo"))) {
                        unsigned char record[kRecordSize] = {};
                        info(record);
                        const unsigned char length = record[kNameOffset];
                        line = "+" +
                               hex(std::string(reinterpret_cast<const char *>(record + kNameOffset + 1), length)) +
                               "\n";
                    }
                    dlclose(lib);
                }
                writeAll(out, line);
            }
            _exit(0);
        });
        size_t done = 0;
        for (size_t at = 0; at < answer.size();) {
            const size_t end = answer.find('\n', at);
            if (end == std::string::npos)
                break;
            const std::string line = answer.substr(at, end - at);
            if (line.size() >= 1 && line[0] == '+')
                printf("plugin\t%s\t%s\n", hex(paths[from + done]).c_str(), line.c_str() + 1);
            ++done;
            at = end + 1;
        }
        next = from + done;
        if (next < paths.size()) {
            // The child died on this file (or could not be made).
            const std::string end = status == -1 ? std::string("cannot start") : endOf(status);
            printf("damaged\t%s\t%s\n", hex(paths[next]).c_str(), hex(end.empty() ? "no answer" : end).c_str());
            ++next;
        }
    }
    return 0;
}

int run(const std::string &path)
{
    if (std::string why = unsafeFileOrFolder(path); !why.empty()) {
        printf("refused\t%s\n", why.c_str());
        return 0;
    }
    auto [answer, status] = inChild([&path](int out) {
        // Our standard output is the answer to the program; the plug-in's goes with its errors.
        dup2(2, 1);
        void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char *e = dlerror();
            writeAll(out, "unloadable\t" + hex(e ? e : "cannot load") + "\n");
            _exit(0);
        }
        auto work = reinterpret_cast<void (*)()>(dlsym(lib, "work"));
        if (!work) {
            writeAll(out, "noexport\n");
            _exit(0);
        }
        work();
        fflush(stdout);
        dlclose(lib);
        writeAll(out, "ok\n");
        _exit(0);
    });
    if (status == -1) {
        printf("stopped\t%s\n", hex(strerror(errno)).c_str());
        return 0;
    }
    const std::string end = endOf(status);
    if (!end.empty())
        printf("stopped\t%s\n", hex(end).c_str());
    else if (answer.empty())
        printf("stopped\t%s\n", hex("ended without finishing its work").c_str());
    else
        fputs(answer.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc == 3 && strcmp(argv[1], "--list") == 0)
        return list(argv[2]);
    if (argc == 2 && argv[1][0] != '-')
        return run(argv[1]);
    fprintf(stderr, "usage: dabrion-plugin-host --list <folder> | <plug-in file>\n");
    return 2;
}
