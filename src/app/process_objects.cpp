/*
 * Defines the one global World, its construction order given through a macro.
 */
#include "app/process_objects.h"

#include "app/world.h"
#include "core/process_order.h"

World world DRAVIK_PROCESS_OBJECT(DRAVIK_ORDER_WORLD);
