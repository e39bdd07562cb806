// Submodule memory: size classes, the process-wide page pool, the three
// allocators and the allocation counters. Addresses cross as unnamed capsules
// without destructor (None for null); the allocators themselves refuse any
// address they did not hand out (ValueError).
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/enum_binding.hpp"
#include "bindings/common/singleton_binding.hpp"
#include "core/memory/allocation_counters.hpp"
#include "core/memory/global_page_pool.hpp"
#include "core/memory/numa_aware_allocator.hpp"
#include "core/memory/raw_array_pool.hpp"
#include "core/memory/size_class.hpp"
#include "core/memory/size_class_allocator.hpp"

namespace py = pybind11;
namespace mem = trelk::memory;

namespace trelk::bindings {

void registerMemory(py::module_& m) {
    using S = mem::SizeClass;
    // There are fifteen size classes. Each Python name ends in a byte count that doubles at every
    // step, from 16 up to 262144 (16 × 2^14), and the prefix groups them from TINY to HUGE.
    bindEnum<S>(m, "SizeClass",
                {{"TINY16", S::TINY16},
                 {"TINY32", S::TINY32},
                 {"TINY64", S::TINY64},
                 {"TINY128", S::TINY128},
                 {"TINY256", S::TINY256},
                 {"SMALL512", S::SMALL512},
                 {"SMALL1024", S::SMALL1024},
                 {"SMALL2048", S::SMALL2048},
                 {"SMALL4096", S::SMALL4096},
                 {"MEDIUM8192", S::MEDIUM8192},
                 {"MEDIUM16384", S::MEDIUM16384},
                 {"MEDIUM32768", S::MEDIUM32768},
                 {"LARGE65536", S::LARGE65536},
                 {"LARGE131072", S::LARGE131072},
                 {"HUGE262144", S::HUGE262144}});

    // Every method below acts on the one pool shared by the whole process, so all callers see the
    // same page counts. page_size is a read-only property over the static pageSize. The lambda
    // takes the pool only because a property getter receives the instance, and it ignores it.
    bindSingleton<mem::GlobalPagePool>(m, "GlobalPagePool", "Get the global page pool singleton")
        .def("allocate_page", &mem::GlobalPagePool::allocateTrackedPage, "Allocate a huge page from the OS")
        .def("deallocate_page", &mem::GlobalPagePool::deallocateTrackedPage, py::arg("page"),
             "Deallocate a page back to the OS")
        .def("pages_allocated", &mem::GlobalPagePool::pagesAllocated, "Number of pages currently allocated")
        .def("hugetlb_pages_allocated", &mem::GlobalPagePool::hugetlbPagesAllocated,
             "Number of huge TLB pages allocated")
        .def_property_readonly(
            "page_size", [](const mem::GlobalPagePool&) { return mem::GlobalPagePool::pageSize(); },
            "Size of each page in bytes");

    // The default initial size is 67108864 bytes, that is 64 MiB (64 × 1024 × 1024), with huge
    // pages off. deallocate needs the byte count as well as the pointer, so Python must keep the
    // size it asked for. total_allocated and peak_utilization are properties, read without
    // parentheses.
    py::class_<mem::RawArrayPool>(m, "RawArrayPool")
        .def(py::init<std::size_t, bool>(), py::arg("initial_bytes") = std::size_t{67108864},
             py::arg("use_hugepages") = false, "Create a RawArrayPool with the given initial size")
        .def("allocate", &mem::RawArrayPool::allocate, py::arg("bytes"), "Allocate memory from the pool")
        .def("deallocate", &mem::RawArrayPool::deallocate, py::arg("ptr"), py::arg("bytes"),
             "Deallocate memory back to the pool")
        .def_property_readonly("total_allocated", &mem::RawArrayPool::totalAllocated, "Total bytes allocated")
        .def_property_readonly("peak_utilization", &mem::RawArrayPool::peakUtilization, "Peak bytes used")
        .def("reset", &mem::RawArrayPool::reset, "Reset the pool, freeing all allocations");

    // -1 is the node used when none is given, and the read-write preferred_node property changes
    // it later through the getter and setter pair. allocate aligns to 64 bytes unless an alignment
    // is passed. deallocate, like the pool's, takes the original byte count.
    py::class_<mem::NumaAwareAllocator>(m, "NumaAwareAllocator")
        .def(py::init<int>(), py::arg("preferred_node") = -1,
             "Create a NUMA-aware allocator, optionally pinned to a node")
        .def("allocate", &mem::NumaAwareAllocator::allocate, py::arg("bytes"), py::arg("alignment") = std::size_t{64},
             "Allocate aligned memory, preferring the configured NUMA node")
        .def("deallocate", &mem::NumaAwareAllocator::deallocate, py::arg("ptr"), py::arg("bytes"),
             "Deallocate memory allocated by this allocator")
        .def_property("preferred_node", &mem::NumaAwareAllocator::getPreferredNode,
                      &mem::NumaAwareAllocator::setPreferredNode, "Get or set the preferred NUMA node");

    // Here total_allocated is a method called with parentheses, while RawArrayPool exposes the
    // same name as a property. Both allocate and deallocate take sizes in bytes, and deallocate
    // needs the size used at allocation.
    py::class_<mem::SizeClassAllocator>(m, "SizeClassAllocator")
        .def(py::init<>(), "Create a size-class allocator")
        .def("allocate", &mem::SizeClassAllocator::allocate, py::arg("bytes"),
             "Allocate memory from the best-fit size class")
        .def("deallocate", &mem::SizeClassAllocator::deallocate, py::arg("ptr"), py::arg("bytes"),
             "Deallocate memory back to its size class pool")
        .def("total_allocated", &mem::SizeClassAllocator::totalAllocated,
             "Total bytes allocated across all size classes")
        .def("get_size_class", &mem::SizeClassAllocator::getSizeClass, py::arg("bytes"),
             "Get the size class for a given byte count");

    // The counters are module-level functions over process-wide totals, not members of any
    // allocator object. track_alloc_event and track_free_event let Python record events of its own
    // into that tracking, and reset_global_memory_stats clears it.
    m.def("get_global_allocation_count", &mem::getGlobalAllocationCount, "Total number of tracked allocations");
    m.def("get_global_deallocation_count", &mem::getGlobalDeallocationCount,
          "Total number of tracked deallocations");
    m.def("get_global_current_bytes", &mem::getGlobalCurrentBytes, "Currently allocated bytes");
    m.def("get_global_peak_bytes", &mem::getGlobalPeakBytes, "Peak allocated bytes");
    m.def("track_alloc_event", &mem::trackAllocEvent, py::arg("bytes"), "Record an allocation event");
    m.def("track_free_event", &mem::trackFreeEvent, py::arg("bytes"), "Record a deallocation event");
    m.def("reset_global_memory_stats", &mem::resetGlobalMemoryStats, "Reset all global memory tracking statistics");
    m.def("get_slab_allocator_diagnostic_count", &mem::getSlabAllocatorDiagnosticCount,
          "Get slab allocator diagnostic count");
    // slab_capacity defaults to 256, so estimate_memory_overhead(1000, 64) is the same call as
    // estimate_memory_overhead(1000, 64, 256).
    m.def("estimate_memory_overhead", &mem::estimateMemoryOverhead, py::arg("object_count"), py::arg("object_size"),
          py::arg("slab_capacity") = std::size_t{256}, "Estimate memory overhead for a given number of objects");
}

}  // namespace trelk::bindings
