// A statement on PostgreSQL after a later one of its transaction failed: one
// made as Rerun::kAlike runs again, after the savepoint that the failure
// goes back to; one made as Rerun::kOnce is kept by a savepoint of its own
// and never runs again. Either way the failure undoes only itself.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "host/db/pg_database.h"
#include "tests/support/pg_server.h"

TEST(PostgresStatements, AnInsertMadeToRunAgainIsReplayedAfterAFailureAndOneMadeToRunOnceIsNot) {
  pg_test::ScratchDatabase scratch;
  pg_test::RawPg raw(scratch.Conninfo());
  raw.Exec("CREATE SEQUENCE drawn; CREATE TABLE goods (id integer PRIMARY KEY, drawn bigint)");
  PgDatabase db("goods", scratch.Conninfo(), false);
  // The insert draws from a sequence, which no rollback gives back: the
  // number its first row keeps tells how often it ran.
  struct Case {
    Rerun rerun;
    const char* sql;
    const char* drawn;  // by the first row: 1 ran once; 3 ran, failed with a duplicate (2), ran again
  };
  const Case cases[] = {
      {Rerun::kAlike, "INSERT INTO goods (id, drawn) VALUES ($1, nextval('drawn'))", "3"},
      {Rerun::kOnce, "INSERT INTO goods VALUES ($1, nextval('drawn'))", "1"},
  };
  for (const Case& c : cases) {
    raw.Exec("TRUNCATE goods; ALTER SEQUENCE drawn RESTART");
    db.Execute("BEGIN");
    DbCommand& insert = db.Command(c.sql, c.rerun);
    const RowValue one = OleVariant(std::int32_t(1)), two = OleVariant(std::int32_t(2));
    const BoundValue first[] = {{&one, ftInteger}}, second[] = {{&two, ftInteger}};
    EXPECT_EQ(insert.Run(first), 1) << c.sql;
    try {
      insert.Run(first);
      ADD_FAILURE() << "a duplicate key was inserted: " << c.sql;
    } catch (const EEngineError& e) {
      EXPECT_EQ(e.Code(), SQLITE_CONSTRAINT_PRIMARYKEY) << e.Message();
    }
    EXPECT_TRUE(db.InTransaction()) << c.sql;
    EXPECT_EQ(insert.Run(second), 1) << c.sql;
    db.Commit();
    EXPECT_EQ(raw.Rows("SELECT id, drawn FROM goods ORDER BY id"),
              (std::vector<std::vector<String>>{{"1", c.drawn}, {"2", c.rerun == Rerun::kAlike ? "4" : "3"}}))
        << c.sql;
  }
}
