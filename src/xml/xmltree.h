// The XML document library: documents as trees of reference-counted nodes
// over a name table, with a forgiving text parser, an indenting writer, typed
// attribute access, selection by name path and a binary form.
#pragma once

#include "xml/xmltree_base.h"
#include "xml/xmltree_binary.h"
#include "xml/xmltree_document.h"
#include "xml/xmltree_names.h"
#include "xml/xmltree_nodes.h"
#include "xml/xmltree_values.h"
