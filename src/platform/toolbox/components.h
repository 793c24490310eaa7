// Component Manager stand-in: the registry of the codecs and services the platform
// offers. Codecs are registered by what the backing libraries can really do, so a
// search answers "none" for a codec that is not there.
#pragma once

#include "platform/toolbox/mactypes.h"

struct ComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  UInt32 componentFlags;
  UInt32 componentFlagsMask;
};

struct ComponentRecord;
using Component = ComponentRecord*;

// The next component after `after` (null: from the start) matching `looking`
// (0 fields match anything; flags compare under the mask).
Component FindNextComponent(Component after, const ComponentDescription* looking);
long CountComponents(const ComponentDescription* looking);
// Description and name (a C string, may be null) of a component.
OSErr GetComponentInfo(Component c, ComponentDescription* cd, const char** name);

// The component's version: major in the high 16 bits, minor in the low.
long GetComponentVersion(Component c);

// Adds a component (the stand-ins that provide services call this).
Component RegisterComponentDescription(const ComponentDescription& cd, const char* name,
                                       long version = 0x00010000);
