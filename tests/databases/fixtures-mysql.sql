-- Loaded as root into the database korvid.
SET SESSION sql_mode = '';
CREATE TABLE types (
  ti TINYINT, si SMALLINT, mi MEDIUMINT, i INT, bi BIGINT, f FLOAT, d DOUBLE, de DECIMAL(12,3),
  b1 BIT(1), b8 BIT(8), y YEAR, dt DATE, tm TIME, dtm DATETIME, ts TIMESTAMP NULL DEFAULT NULL,
  vc VARCHAR(20), ch CHAR(5), en ENUM('a','b'), tx TEXT, bl BLOB, after_bl INT
) CHARACTER SET utf8mb4;
INSERT INTO types VALUES
  (-128, -32768, 8388607, 2147483647, 9007199254740993, 1.5, 0.1, 12345.678,
   b'1', b'10000001', 2021, '2020-03-01', '08:15:00', '2020-03-01 12:30:00', '2020-03-01 12:30:00',
   'héllo wörld', 'ab', 'b', REPEAT('x', 5000), UNHEX('00FF'), 7),
  (0, 0, 0, 0, 0, 0, 0, 0, b'0', b'0', 2020, '0000-00-00', '-01:30:00', '0000-00-00 00:00:00', NULL,
   '', '', 'a', REPEAT('y', 1023), NULL, 8),
  (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE only_blobs (bl BLOB);
INSERT INTO only_blobs VALUES (UNHEX('01'));

CREATE TABLE big (id INT, half DOUBLE, label VARCHAR(20), day DATE);
INSERT INTO big SELECT g, g * 0.5, CONCAT('row ', g), DATE_ADD('2000-01-01', INTERVAL (g % 1000) DAY)
  FROM (SELECT seq AS g FROM seq_1_to_200000) AS s;

CREATE TABLE t (v TEXT);
INSERT INTO t VALUES ('keep');
CREATE TABLE `a"; DROP TABLE t; --` (v TEXT, n INT);
INSERT INTO `a"; DROP TABLE t; --` VALUES
  ('it''s', 1), ('back\\slash', 2), ('dq"x', 3), ('50%', 4), ('500', 5), ('a_b', 6), ('axb', 7),
  ('x''); DROP TABLE t; --', 8), (CONCAT('nul', CHAR(0), 'x'), 9);
CREATE TABLE `back``quote` (id INT);
INSERT INTO `back``quote` VALUES (11);
CREATE TABLE `backquote` (id INT);
INSERT INTO `backquote` VALUES (99);
CREATE TABLE growing (id INT, label VARCHAR(10));
INSERT INTO growing VALUES (1,'r1'),(2,'r2'),(3,'r3'),(4,'r4'),(5,'r5'),(6,'r6'),(7,'r7'),(8,'r8'),(9,'r9'),(10,'r10');
CREATE TABLE growing_sql (id INT);
INSERT INTO growing_sql VALUES (1),(2),(3),(4),(5);

-- Midnights, zero times and the ends of the range.
CREATE TABLE clock (n INT, tm TIME, dtm DATETIME, ts TIMESTAMP NULL DEFAULT NULL, dt DATE);
INSERT INTO clock VALUES
  (1, '00:00:00', '2020-03-01 00:00:00', '2020-03-01 00:00:00', '2020-03-01'),
  (2, '12:00:01', '2020-03-01 00:00:01', '1999-12-31 23:59:59', '1000-01-01'),
  (3, '23:59:59', '9999-12-31 00:00:00', '1970-01-02 00:00:00', '9999-12-31'),
  (4, NULL, '1000-01-01 00:00:00', NULL, NULL);

-- Raw bytes beside text.
CREATE TABLE bytes (vb VARBINARY(8), bn BINARY(2), vc VARCHAR(8), after_b INT) CHARACTER SET utf8mb4;
INSERT INTO bytes VALUES (UNHEX('00FF'), UNHEX('FFFE'), 'text', 1);
