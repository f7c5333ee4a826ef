// Small module state that a run writes early lies in the initialised data: the loader has that
// page written already, where the zero-filled data after it spreads such state over pages
// between the large buffers, each costing a page fault of its own on first use.
#pragma once

#define MASKGEN_LOADED_DATA [[gnu::section(".data")]]
