// What a component package exports: its entry routines, its classes with their operations, and
// its module variables. Everything else a package carries is hidden, so that two packages with
// the same module names can live in one process.
#pragma once

#define VORN_EXPORT __attribute__((visibility("default")))
