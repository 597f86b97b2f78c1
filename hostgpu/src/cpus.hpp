// How many CPUs the process may really use: the CPUs of its affinity mask (taskset, cpusets),
// capped by the CPU quota of its cgroup (containers, CI runners), which limits CPU time without
// hiding any CPU from the mask.
#pragma once

#include <cstddef>
#include <string>

namespace zuvovev::hostgpu::detail {

// CPUs in the calling thread's affinity mask, at least 1.
int affinity_cpus() noexcept;

// The tightest CPU quota (cgroup v2 cpu.max, v1 cpu.cfs_quota_us / cpu.cfs_period_us) on the
// calling process's cgroup and its ancestors in every mounted hierarchy, in CPUs rounded up; 0
// when no quota is set or none can be read. Every path read is prefixed by `root` ("" for the
// running system), so that a test can stand up a fake /proc and /sys.
int cgroup_cpu_quota(const std::string& root = "") noexcept;

// affinity_cpus() capped by cgroup_cpu_quota(root): a quota above the mask's count does not
// raise it.
int usable_cpus(const std::string& root = "") noexcept;

// What the host can still give: /proc/meminfo's MemAvailable, capped by a cgroup v2 memory limit
// (SIZE_MAX when neither can be read).
std::size_t host_available();

} // namespace zuvovev::hostgpu::detail
