// What `qavhost tables` prints: the databases the modules declared, each
// with its engine and where it is (its file, or its PostgreSQL server's
// settings without the password), its server and its aliases, the tables
// the host serves with their row counts, and the tables and aliases it
// refused, with the reasons.
#pragma once

#include "host/db/host_databases.h"

// The listing as text, one item a line. Counting rows opens the databases.
String TablesListing(HostDatabases& databases);
// "the table T of D", or "the alias of D": what a refusal refused.
String RefusedWhat(const HostDatabases::Refusal& refusal);
// Whether the host serves everything the modules declared: it refused no
// table and no alias, and every database opens (opening it now when it is
// not open).
bool EverythingServed(HostDatabases& databases);
