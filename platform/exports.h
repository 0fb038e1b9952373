// What a library exports. VORN_EXPORT marks what a component package exports: its entry routines,
// its classes with their operations, and its module variables; everything else a package carries
// is hidden, so that two packages with the same module names can live in one process.
// VORN_PLATFORM_API marks the framework library's classes whose type information other libraries
// need (exceptions thrown in a package and caught in the host).
#pragma once

#if defined(_WIN32)
#define VORN_EXPORT __declspec(dllexport)
#if defined(VORN_BUILDING_PLATFORM)
#define VORN_PLATFORM_API __declspec(dllexport)
#else
#define VORN_PLATFORM_API __declspec(dllimport)
#endif
#else
#define VORN_EXPORT __attribute__((visibility("default")))
#define VORN_PLATFORM_API __attribute__((visibility("default")))
#endif
