-- Loaded as the user korvid into the database korvid.
CREATE TABLE types (
  b boolean, i2 smallint, i4 integer, i8 bigint, f4 real, f8 double precision, n numeric,
  ch "char", nm name, tx text, js json, xm xml, bp char(3), vc varchar(10), by bytea,
  d date, t time, ts timestamp, tz timestamptz, ttz timetz, pt point, after_pt integer
);
INSERT INTO types VALUES
  (true, -32768, 2147483647, 9007199254740993, 1.5, 0.1, 12345.678901,
   'x', 'a_name', 'héllo wörld', '{"k": [1, 2]}', '<a>1</a>', 'ab', 'varchar', '\x00ff',
   '2020-03-01', '08:15:00', '2020-03-01 12:30:00', '2020-03-01 12:30:00+02', '08:15:00+02', '(1,2)', 7),
  (false, 0, 0, 0, 'NaN', '-Infinity', 'NaN', NULL, NULL, '', NULL, NULL, NULL, NULL, NULL,
   'infinity', '23:59:59.5', '1999-12-31 23:59:59.25', NULL, NULL, NULL, 8),
  (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE only_points (p point, q line);
INSERT INTO only_points VALUES ('(1,1)', NULL);

CREATE TABLE big AS
  SELECT g AS id, g * 0.5 AS half, 'row ' || g AS label, DATE '2000-01-01' + (g % 1000) AS day
  FROM generate_series(1, 200000) AS g;

CREATE TABLE orders (id integer, item text);
INSERT INTO orders VALUES (1, 'public');
CREATE SCHEMA archive;
CREATE TABLE archive.orders (id integer, item text);
INSERT INTO archive.orders VALUES (2, 'archive'), (3, 'archive');
CREATE TABLE "with.dot" (id integer);
INSERT INTO "with.dot" VALUES (42);

-- Conditions and hostile names and values.
CREATE TABLE t (v text);
INSERT INTO t VALUES ('keep');
CREATE TABLE "a""; DROP TABLE t; --" (v text, n integer);
INSERT INTO "a""; DROP TABLE t; --" VALUES
  ('it''s', 1), ('back\slash', 2), ('dq"x', 3), ('50%', 4), ('500', 5), ('a_b', 6), ('axb', 7),
  ('x''); DROP TABLE t; --', 8);
CREATE TABLE growing (id integer, label text);
INSERT INTO growing SELECT g, 'r' || g FROM generate_series(1, 10) AS g;
CREATE TABLE growing_sql (id integer);
INSERT INTO growing_sql SELECT g FROM generate_series(1, 5) AS g;

-- Dates over the server's whole range, before the common era and infinite.
CREATE TABLE far_dates (n integer, d date, ts timestamp, tz timestamptz);
INSERT INTO far_dates VALUES
  (1, '0001-01-01', '0001-01-01 00:00:00', '0001-01-01 00:00:00+00'),
  (2, '0999-12-31', '0999-12-31 23:59:59', '0999-12-31 23:59:59+00'),
  (3, '3000-01-01', '3000-01-01 12:00:00', '3000-01-01 12:00:00+02'),
  (4, '9999-12-31', '9999-12-31 00:00:00', '9999-12-31 00:00:00+00'),
  (5, '0044-03-15 BC', '0044-03-15 12:00:00 BC', '0044-03-15 12:00:00+00 BC'),
  (6, '0001-02-29 BC', '0001-02-29 06:00:00 BC', '0001-02-29 06:00:00-01 BC'),
  (7, '12345-06-07', '12345-06-07 08:09:10', '12345-06-07 08:09:10+00'),
  (8, 'infinity', '-infinity', 'infinity');

-- A schema whose name holds a dot.
CREATE SCHEMA "dotted.schema";
CREATE TABLE "dotted.schema".items (id integer);
INSERT INTO "dotted.schema".items VALUES (7);
CREATE TABLE "dotted.schema"."with.dot" (id integer);
INSERT INTO "dotted.schema"."with.dot" VALUES (8);

-- Relations whose rows are not the rows of one plain table (a view, a
-- partitioned table and a table with a child), and a table with a
-- generated column.
CREATE VIEW orders_view AS SELECT id, item FROM orders;
CREATE TABLE measures (id integer, v double precision) PARTITION BY RANGE (id);
CREATE TABLE measures_low PARTITION OF measures FOR VALUES FROM (0) TO (10);
CREATE TABLE measures_high PARTITION OF measures FOR VALUES FROM (10) TO (100);
INSERT INTO measures VALUES (1, 0.5), (20, 2.5);
CREATE TABLE parents (id integer);
CREATE TABLE children (extra text) INHERITS (parents);
INSERT INTO parents VALUES (1);
INSERT INTO children VALUES (2, 'child');
CREATE TABLE doubled (id integer, twice integer GENERATED ALWAYS AS (id * 2) STORED);
INSERT INTO doubled (id) VALUES (3), (4);
-- Analysed: the server has an estimate of their rows.
ANALYZE orders;
ANALYZE parents;
