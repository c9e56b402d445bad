// What `qavhost tables` prints: the databases the modules declared, each
// with its file, its server and its aliases, the tables the host serves with
// their row counts, and the tables and aliases it refused, with the reasons.
#pragma once

#include "host/host_databases.h"

// The listing as text, one item a line. Counting rows opens the databases.
String TablesListing(HostDatabases& databases);
