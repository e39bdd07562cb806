/*
 * Exposes CPU topology inspection and thread pinning to Python under module m. A CpuTopology class
 * wraps the native record: a no-argument constructor, read-only package, core, thread and NUMA
 * counts, per-CPU lookup methods and a readable repr. Module-level functions detect the system
 * topology, pin the calling thread to a core, package or NUMA node, and report which CPU and NUMA
 * node that thread is on.
 */
#include <string>

#include "bindings/analytics/submodules.hpp"
#include "core/threading/cpu_topology.hpp"

namespace py = pybind11;

namespace trelk::bindings {

// The class is registered before detect_cpu_topology so that the function's signature can name
// CpuTopology.
void registerThreading(py::module_& m) {
    using core::CpuTopology;

    // The per-CPU NUMA and core vectors stay native.
    py::class_<CpuTopology>(m, "CpuTopology")
        .def(py::init<>())
        .def_readonly("num_packages", &CpuTopology::num_packages)
        .def_readonly("num_cores", &CpuTopology::num_cores)
        .def_readonly("num_threads", &CpuTopology::num_threads)
        .def_readonly("numa_nodes", &CpuTopology::numa_nodes)
        .def("package_of", &CpuTopology::packageOf, py::arg("cpu_id"),
             "Return the package (socket) ID for a logical CPU")
        .def("numa_node_of", &CpuTopology::numaNodeOf, py::arg("cpu_id"),
             "Return the NUMA node for a logical CPU")
        .def("core_of", &CpuTopology::coreOf, py::arg("cpu_id"),
             "Return the physical core for a logical CPU")
        .def("same_core_as", &CpuTopology::sameCoreAs, py::arg("a"), py::arg("b"),
             "Return True if two logical CPUs share a physical core")
        .def("same_numa_as", &CpuTopology::sameNumaAs, py::arg("a"), py::arg("b"),
             "Return True if two logical CPUs share a NUMA node")
        .def("__repr__", [](const CpuTopology& t) {
            // For 1 package, 8 cores, 16 threads and 1 NUMA node, this gives
            // "CpuTopology(packages=1, cores=8, threads=16, numa_nodes=1)".
            return "CpuTopology(packages=" + std::to_string(t.num_packages) +
                   ", cores=" + std::to_string(t.num_cores) +
                   ", threads=" + std::to_string(t.num_threads) +
                   ", numa_nodes=" + std::to_string(t.numa_nodes) + ")";
        });

    m.def("detect_cpu_topology", &core::detectCpuTopology, "Detect the system CPU topology");
    // Each pinning function's argument is named with py::arg, so Python can also pass it by
    // keyword, for example cpu_id=3.
    m.def("pin_current_thread_to_core", &core::pinCurrentThreadToCore, py::arg("cpu_id"),
          "Pin the calling thread to a specific CPU core");
    m.def("pin_current_thread_to_package", &core::pinCurrentThreadToPackage, py::arg("package_id"),
          "Pin the calling thread to a specific CPU package/socket");
    m.def("pin_current_thread_to_numa_node", &core::pinCurrentThreadToNumaNode,
          py::arg("numa_node"), "Pin the calling thread to a specific NUMA node");
    // These two query functions take no arguments and describe only the thread that calls them.
    m.def("get_current_cpu", &core::getCurrentCpu, "Return the logical CPU ID of the calling thread");
    m.def("get_current_numa_node", &core::getCurrentNumaNode,
          "Return the NUMA node of the calling thread");
}

}  // namespace trelk::bindings
