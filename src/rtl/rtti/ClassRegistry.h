// The class registry: the classes a reader may create from a streamed name.
//
// Names are matched ignoring ASCII case. Classes are registered by explicit
// calls from the start-up function of the module that owns them (never from
// static initialisers) and unregistered from its shut-down function. Lookups
// may come from any thread.
#pragma once

#include <string_view>

#include "rtl/rtti/TypInfo.h"

namespace rtl {

// Registers a class under its name. Registering the same class again does
// nothing; another class of the same name raises EFilerError. A descriptor
// that does not describe a C++ type of its own (none recorded, its class type
// resolving to another descriptor, or a C++ type already registered under
// another descriptor) raises EClassNotFound: a reader would make the wrong
// class from its name.
void RegisterClass(const ClassInfo& cls);
void UnRegisterClass(const ClassInfo& cls);
// The registered class of that name, nullptr when none.
const ClassInfo* GetClass(std::string_view name);
// The same, raising EClassNotFound "Class <name> not found" when none.
const ClassInfo& FindClass(std::string_view name);

}  // namespace rtl
