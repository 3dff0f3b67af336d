// The World, the one application object, in static storage. It and the
// registries are constructed before main and destroyed after it in the order
// core/process_order.h states.
#pragma once

class World;
extern World world;
