-- The notes database vorn.db3: the explanatory notes to the commodity
-- nomenclature and their pictures.
--
-- vorn_text holds one row per level of the nomenclature:
--   section     S = its number ("01" for section I); G, P and CODE empty;
--   group       S, G = the group ("01"), CODE = the group;
--   heading     S, G, P = its place in the group ("01"), CODE = 4 digits;
--   subheading  S, G, P, CODE = 6 digits;
--   national subdivision of a subheading  S, G, P, CODE = 7 to 10 digits
--               (the sample has none; CODE is declared as the module declares it).
-- NAME is the level's name, TEXT its notes: paragraphs parted by blank lines,
-- list items on lines of their own that begin with "- ".
--
-- vorn_images holds the pictures, each under the code of the level it
-- illustrates.

CREATE TABLE vorn_text (
  ID INTEGER NOT NULL PRIMARY KEY,
  S VARCHAR(2),
  G VARCHAR(2),
  P VARCHAR(2),
  CODE VARCHAR(6),
  NAME VARCHAR(255),
  TEXT TEXT
);
CREATE INDEX vorn_text_code ON vorn_text (CODE);

CREATE TABLE vorn_images (
  ID INTEGER NOT NULL PRIMARY KEY,
  CODE VARCHAR(255),
  PICTURE BLOB
);
CREATE INDEX vorn_images_code ON vorn_images (CODE);
