// What the host gives the process: the CPUs it may use (affinity mask and cgroup CPU quota) and
// the memory it can still get.
#include "cpus.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace zuvovev::hostgpu::detail {
namespace {

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    for (std::size_t at = 0;;) {
        const std::size_t next = s.find(sep, at);
        out.push_back(s.substr(at, next - at));
        if (next == std::string::npos) return out;
        at = next + 1;
    }
}

bool has_item(const std::string& list, const char* item) {
    for (const std::string& s : split(list, ','))
        if (s == item) return true;
    return false;
}

// mountinfo writes space, tab, newline and backslash in paths as three octal digits.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The whole of a small text file. Plain stdio, not iostreams: a file stream's buffer comes from
// array new, which the library's users may be counting or refusing.
bool read_text(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    out.clear();
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0 && out.size() < (1u << 20))
        out.append(buf, got);
    std::fclose(f);
    return true;
}

bool read_line(const std::string& path, std::string& line) {
    if (!read_text(path, line)) return false;
    line.erase(std::min(line.find('\n'), line.size()));
    return !line.empty();
}

bool read_number(const std::string& path, long long& v) {
    std::string line;
    if (!read_line(path, line)) return false;
    char* end = nullptr;
    v = std::strtoll(line.c_str(), &end, 10);
    return end != line.c_str();
}

// CPUs granted by the quota files in directory `dir`, rounded up; 0 when unlimited or unreadable.
int quota_in(const std::string& dir, bool v2) {
    long long quota = -1, period = 0;
    if (v2) {
        // "max 100000" or "150000 100000"
        std::string line;
        if (!read_line(dir + "/cpu.max", line) || line.compare(0, 3, "max") == 0) return 0;
        char* end = nullptr;
        quota = std::strtoll(line.c_str(), &end, 10);
        if (end == line.c_str()) return 0;
        period = std::strtoll(end, nullptr, 10);
    } else if (!read_number(dir + "/cpu.cfs_quota_us", quota) ||
               !read_number(dir + "/cpu.cfs_period_us", period)) {
        return 0;
    }
    if (quota <= 0 || period <= 0) return 0;
    const long long cpus = (quota + period - 1) / period;
    return cpus < 1 << 20 ? static_cast<int>(cpus) : 1 << 20;
}

// The tightest quota on `dir` and its ancestors down to the hierarchy's mount point `top`.
int tightest_quota(std::string dir, const std::string& top, bool v2) {
    int best = 0;
    for (;;) {
        const int q = quota_in(dir, v2);
        if (q > 0 && (best == 0 || q < best)) best = q;
        if (dir.size() <= top.size()) return best;
        dir.erase(dir.rfind('/'));
        if (dir.size() < top.size()) return best;
    }
}

} // namespace

int affinity_cpus() noexcept {
#if defined(__linux__)
    // The mask may be wider than cpu_set_t on machines with more than 1024 CPUs.
    for (int size = 1024; size <= 1 << 16; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int n = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return n > 0 ? n : 1;
        }
        CPU_FREE(set);
    }
#endif
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int>(hw) : 1;
}

int cgroup_cpu_quota(const std::string& root) noexcept {
    try {
        // The process's cgroup in each hierarchy: "0::/path" (v2), "id:cpu,cpuacct:/path" (v1).
        std::string v2_path, v1_path;
        bool have_v2 = false, have_v1 = false;
        std::string text;
        if (!read_text(root + "/proc/self/cgroup", text)) return 0;
        for (const std::string& line : split(text, '\n')) {
            const std::size_t a = line.find(':'), b = line.find(':', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            const std::string controllers = line.substr(a + 1, b - a - 1);
            const std::string path = line.substr(b + 1);
            if (line.compare(0, a, "0") == 0 && controllers.empty()) {
                v2_path = path;
                have_v2 = true;
            } else if (has_item(controllers, "cpu")) {
                v1_path = path;
                have_v1 = true;
            }
        }
        if (!have_v2 && !have_v1) return 0;
        int best = 0;
        if (!read_text(root + "/proc/self/mountinfo", text)) return 0;
        for (const std::string& line : split(text, '\n')) {
            // id parent major:minor root mount-point options [optional...] - type source super
            const std::vector<std::string> w = split(line, ' ');
            std::size_t dash = 0;
            while (dash < w.size() && w[dash] != "-")
                ++dash;
            if (dash < 5 || dash + 3 > w.size()) continue;
            const std::string& type = w[dash + 1];
            const bool v2 = type == "cgroup2";
            if (!(v2 && have_v2) && !(type == "cgroup" && have_v1 && has_item(w[dash + 3], "cpu")))
                continue;
            const std::string mount_root = unescape(w[3]);
            const std::string top = root + unescape(w[4]);
            const std::string& path = v2 ? v2_path : v1_path;
            // The cgroup's directory under this mount; a mount of another part of the hierarchy
            // (or a cgroup namespace that hides the path) leaves only the mount's own directory.
            std::string dir = top;
            if (mount_root == "/") {
                if (path != "/") dir += path;
            } else if (path.compare(0, mount_root.size(), mount_root) == 0 &&
                       (path.size() == mount_root.size() || path[mount_root.size()] == '/')) {
                dir += path.substr(mount_root.size());
            }
            const int q = tightest_quota(dir, top, v2);
            if (q > 0 && (best == 0 || q < best)) best = q;
        }
        return best;
    } catch (const std::exception&) {
        return 0; // no memory to read them with: as if no quota were set
    }
}

int usable_cpus(const std::string& root) noexcept {
    const int cpus = affinity_cpus();
    const int quota = cgroup_cpu_quota(root);
    return quota > 0 && quota < cpus ? quota : cpus;
}

std::size_t host_available() {
    // MemAvailable: what the kernel can give without swapping, page cache it may drop included.
    std::size_t bytes = 0;
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                bytes = static_cast<std::size_t>(kib) * 1024;
                break;
            }
        std::fclose(f);
    }
    // A cgroup v2 memory limit (a container's) below it wins.
    if (std::FILE* f = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        unsigned long long limit = 0, current = 0;
        const bool limited = std::fscanf(f, "%llu", &limit) == 1;
        std::fclose(f);
        if (limited) {
            if (std::FILE* c = std::fopen("/sys/fs/cgroup/memory.current", "r")) {
                if (std::fscanf(c, "%llu", &current) != 1) current = 0;
                std::fclose(c);
            }
            const std::size_t room =
                limit > current ? static_cast<std::size_t>(limit - current) : 0;
            if (bytes == 0 || room < bytes) bytes = room;
        }
    }
    return bytes != 0 ? bytes : std::numeric_limits<std::size_t>::max();
}

} // namespace zuvovev::hostgpu::detail
