-- Records and steps partitioned by month (UTC), for years of a plant's records: a month is
-- dropped whole (`ktw5093-db prune`) instead of deleted row by row, and a question of a day or a
-- week reads the months it names. A record's key is (record_id, time): the partition key must be
-- part of every unique key, and a record's time never changes, so a record sent again still
-- meets itself. The steps carry their record's time for the same reason, and lie in the same
-- month as their record. A time beyond the months made goes to the DEFAULT partition, which
-- `ktw5093-db maintain` empties into months of their own.
--
-- Upgraded in place from version 2 in one transaction: the tables are made anew, the rows copied
-- into their months, the privileges carried over, the views made again.

DROP VIEW record_steps, failures_by_step, yield_by_hour, module_groups, yield_by_day, module_days,
    judged;

ALTER TABLE steps RENAME TO steps_002;
ALTER INDEX steps_pkey RENAME TO steps_002_pkey;
ALTER TABLE records RENAME TO records_002;
ALTER INDEX records_pkey RENAME TO records_002_pkey;
DROP INDEX records_time, records_serial, records_station;

CREATE TABLE records (
    record_id uuid NOT NULL,
    time timestamptz NOT NULL,
    station text NOT NULL,
    socket text NOT NULL,
    operator text NOT NULL,
    serial text NOT NULL,
    attempt integer CHECK (attempt >= 1),
    verdict text NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'STOPPED', 'LINE ERROR', 'REFUSED')),
    first_failure text NOT NULL,
    marginal text NOT NULL,
    plan text NOT NULL,
    plan_sha256 text NOT NULL,
    software text NOT NULL,
    requests integer NOT NULL CHECK (requests >= 0),
    retries integer NOT NULL CHECK (retries >= 0),
    slowest_response_ms double precision,
    relays_restored text NOT NULL,
    -- start_DO1..start_DO4 as read at the start; NULL where the module did not answer.
    relays_at_start smallint[] NOT NULL,
    -- per read the eight analog inputs then the four digital ones (read1_AIN0 .. readN_DI3).
    readings double precision[] NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (record_id, time)
) PARTITION BY RANGE (time);

-- No foreign key to records: on partitioned tables it would make every month's detach check
-- each of its step rows, and a step is only ever written in its record's transaction.
CREATE TABLE steps (
    record_id uuid NOT NULL,
    time timestamptz NOT NULL, -- its record's
    position integer NOT NULL,
    name text NOT NULL,
    kind text NOT NULL,
    expected text NOT NULL,
    measured double precision,
    low_limit double precision,
    high_limit double precision,
    unit text,
    verdict text NOT NULL,
    response_ms double precision,
    measured_text text,
    PRIMARY KEY (record_id, time, position)
) PARTITION BY RANGE (time);

CREATE TABLE records_default PARTITION OF records DEFAULT;
CREATE TABLE steps_default PARTITION OF steps DEFAULT;

-- The questions asked: a day's or a week's records by time (the yields, the line's page), a
-- serial's history, a station's records, the failures of a week; and what arrived since the
-- line's live page last looked (received_at, its watermark).
CREATE INDEX records_time ON records (time);
CREATE INDEX records_serial ON records (serial, time);
CREATE INDEX records_station ON records (station, time);
CREATE INDEX records_failed ON records (time) WHERE verdict = 'FAIL';
CREATE INDEX records_received ON records (received_at);

-- The month of `month` (any day of it, UTC) for records and steps, unless made already; rows
-- of that month waiting in the DEFAULT partitions are moved into it. Returns the records and
-- steps moved, or NULL when the month was there.
CREATE FUNCTION ktw5093_make_month(month date) RETURNS bigint[]
LANGUAGE plpgsql AS $$
DECLARE
    first date := date_trunc('month', month)::date;
    low timestamptz := first::timestamp AT TIME ZONE 'UTC';
    high timestamptz := (first + interval '1 month')::timestamp AT TIME ZONE 'UTC';
    suffix text := to_char(first, 'YYYY_MM');
    moved bigint[] := '{}';
    n bigint;
    parent text;
BEGIN
    IF to_regclass('records_' || suffix) IS NOT NULL THEN
        RETURN NULL;
    END IF;
    FOREACH parent IN ARRAY ARRAY['records', 'steps'] LOOP
        -- Made apart and attached: the DEFAULT partition may hold rows of this month, which
        -- a partition made in place would clash with.
        EXECUTE format('CREATE TABLE %I (LIKE %I INCLUDING DEFAULTS INCLUDING CONSTRAINTS)',
                       parent || '_' || suffix, parent);
        EXECUTE format('WITH gone AS (DELETE FROM %I WHERE time >= $1 AND time < $2 RETURNING *) '
                       'INSERT INTO %I SELECT * FROM gone',
                       parent || '_default', parent || '_' || suffix) USING low, high;
        GET DIAGNOSTICS n = ROW_COUNT;
        moved := moved || n;
        -- A constraint the attach can trust, so that it need not read the month again.
        EXECUTE format('ALTER TABLE %I ADD CONSTRAINT %I CHECK (time >= %L AND time < %L)',
                       parent || '_' || suffix, parent || '_' || suffix || '_month', low, high);
        EXECUTE format('ALTER TABLE %I ATTACH PARTITION %I FOR VALUES FROM (%L) TO (%L)',
                       parent, parent || '_' || suffix, low, high);
        EXECUTE format('ALTER TABLE %I DROP CONSTRAINT %I',
                       parent || '_' || suffix, parent || '_' || suffix || '_month');
    END LOOP;
    RETURN moved;
END
$$;

-- The months from this one to `months_ahead` months on, and every month that has rows waiting
-- in the DEFAULT partitions: one row per month made, with the records and steps moved into it.
CREATE FUNCTION ktw5093_maintain(months_ahead integer)
RETURNS TABLE (month date, records_moved bigint, steps_moved bigint)
LANGUAGE plpgsql AS $$
DECLARE
    this_month date := date_trunc('month', now() AT TIME ZONE 'UTC')::date;
    moved bigint[];
BEGIN
    FOR month IN
        SELECT DISTINCT m FROM (
            SELECT (this_month + n * interval '1 month')::date AS m
            FROM generate_series(0, months_ahead) AS n
            UNION SELECT date_trunc('month', time AT TIME ZONE 'UTC')::date FROM records_default
            UNION SELECT date_trunc('month', time AT TIME ZONE 'UTC')::date FROM steps_default
        ) AS months ORDER BY m
    LOOP
        moved := ktw5093_make_month(month);
        IF moved IS NOT NULL THEN
            records_moved := moved[1];
            steps_moved := moved[2];
            RETURN NEXT;
        END IF;
    END LOOP;
END
$$;

-- A row for a pruned month: left out without a word. `ktw5093-db prune` gives the time before its
-- boundary to a partition of this trigger (records_pruned, steps_pruned), so that a station
-- sending its whole results file again does not bring the dropped months back; the stations'
-- records of today never meet it.
CREATE FUNCTION ktw5093_pruned_row() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    RETURN NULL;
END
$$;

-- The months of the records there are, then the next ones, then the rows copied into them.
SELECT ktw5093_make_month(m)
FROM (SELECT DISTINCT date_trunc('month', time AT TIME ZONE 'UTC')::date AS m FROM records_002) AS
    months;
SELECT ktw5093_maintain(3);
INSERT INTO records SELECT * FROM records_002;
INSERT INTO steps (record_id, time, position, name, kind, expected, measured, low_limit,
                   high_limit, unit, verdict, response_ms, measured_text)
SELECT s.record_id, r.time, s.position, s.name, s.kind, s.expected, s.measured, s.low_limit,
       s.high_limit, s.unit, s.verdict, s.response_ms, s.measured_text
FROM steps_002 s
JOIN records_002 r USING (record_id);

-- What the roles were granted on the old tables they have on the new ones (the station's
-- INSERT and SELECT (record_id), a reader's SELECT); a role that could read a record's id may
-- read its time too, which its key now holds.
DO $$
DECLARE
    grant_row record;
BEGIN
    FOR grant_row IN
        SELECT t.name, a.privilege_type, a.grantee::regrole::text AS grantee
        FROM (VALUES ('records'), ('steps')) AS t (name)
        CROSS JOIN LATERAL aclexplode(
            (SELECT relacl FROM pg_class WHERE oid = (t.name || '_002')::regclass)) AS a
        WHERE a.grantee <> 0 AND a.grantee <> a.grantor
    LOOP
        EXECUTE format('GRANT %s ON %I TO %s', grant_row.privilege_type, grant_row.name,
                       grant_row.grantee);
    END LOOP;
    FOR grant_row IN
        SELECT t.name, c.attname, a.privilege_type, a.grantee::regrole::text AS grantee
        FROM (VALUES ('records'), ('steps')) AS t (name)
        JOIN pg_attribute c ON c.attrelid = (t.name || '_002')::regclass AND c.attacl IS NOT NULL
        CROSS JOIN LATERAL aclexplode(c.attacl) AS a
        WHERE a.grantee <> 0
    LOOP
        EXECUTE format('GRANT %s (%I) ON %I TO %s', grant_row.privilege_type, grant_row.attname,
                       grant_row.name, grant_row.grantee);
        IF grant_row.name = 'records' AND grant_row.attname = 'record_id' THEN
            EXECUTE format('GRANT %s (time) ON records TO %s', grant_row.privilege_type,
                           grant_row.grantee);
        END IF;
    END LOOP;
END
$$;

DROP TABLE steps_002, records_002;

-- A statement's new records announced to whoever listens (the line's live page): one NOTIFY per
-- transaction however many rows, which the listener answers by reading what arrived since its
-- watermark (records_received).
CREATE FUNCTION ktw5093_records_notify() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    NOTIFY ktw5093_records;
    RETURN NULL;
END
$$;
CREATE TRIGGER records_notify AFTER INSERT ON records
FOR EACH STATEMENT EXECUTE FUNCTION ktw5093_records_notify();

-- The judged records (PASS or FAIL) with the local day and hour they belong to, of the local
-- days first_day .. last_day: the session's time zone (SET TIME ZONE) takes the station's place.
-- A day's question reads that day's records by their time (records_time), where the day of the
-- views below can only be worked out record by record.
CREATE FUNCTION judged_between(first_day date, last_day date)
RETURNS TABLE (record_id uuid, "time" timestamptz, station text, socket text, operator text,
               plan text, plan_sha256 text, serial text, attempt integer, verdict text,
               day date, hour timestamp)
LANGUAGE sql STABLE AS $$
SELECT record_id, time, station, socket, operator, plan, plan_sha256, serial, attempt, verdict,
       (time AT TIME ZONE current_setting('TimeZone'))::date,
       date_trunc('hour', time AT TIME ZONE current_setting('TimeZone'))
FROM records
WHERE verdict IN ('PASS', 'FAIL')
  AND time >= first_day::timestamp AT TIME ZONE current_setting('TimeZone')
  AND time < (last_day + 1)::timestamp AT TIME ZONE current_setting('TimeZone')
$$;

-- A record's turn among a serial's records at a station: its attempt, then its time (to the
-- millisecond), then FAIL before PASS, so that two of one attempt and one time are told apart
-- the same way every time, never by chance. The first record is the least turn, the last the
-- greatest: a day's records are grouped, not sorted (a third of the time for a plant's day).
CREATE FUNCTION ktw5093_turn(integer, timestamptz, text) RETURNS double precision[]
LANGUAGE sql STABLE AS $$
SELECT ARRAY[$1::double precision, date_part('epoch', $2), ($3 = 'PASS')::integer::double precision]
$$;

CREATE FUNCTION module_days_between(first_day date, last_day date)
RETURNS TABLE (station text, day date, serial text, first_verdict text, last_verdict text)
LANGUAGE sql STABLE AS $$
SELECT station, day, serial,
       CASE WHEN (min(ktw5093_turn(attempt, time, verdict)))[3] = 1 THEN 'PASS' ELSE 'FAIL' END,
       CASE WHEN (max(ktw5093_turn(attempt, time, verdict)))[3] = 1 THEN 'PASS' ELSE 'FAIL' END
FROM judged_between(first_day, last_day)
GROUP BY station, day, serial
$$;

CREATE FUNCTION yield_between(first_day date, last_day date)
RETURNS TABLE (station text, day date, tested bigint, passed bigint,
               first_pass_yield double precision, final_yield double precision)
LANGUAGE sql STABLE AS $$
SELECT station, day,
       count(*),
       count(*) FILTER (WHERE last_verdict = 'PASS'),
       count(*) FILTER (WHERE first_verdict = 'PASS')::double precision / count(*),
       count(*) FILTER (WHERE last_verdict = 'PASS')::double precision / count(*)
FROM module_days_between(first_day, last_day)
GROUP BY station, day
$$;

-- Failures by step of the local days first_day .. last_day, most first (a Pareto).
CREATE FUNCTION failures_between(first_day date, last_day date)
RETURNS TABLE (station text, day date, step text, failures bigint)
LANGUAGE sql STABLE AS $$
SELECT station, (time AT TIME ZONE current_setting('TimeZone'))::date, first_failure, count(*)
FROM records
WHERE verdict = 'FAIL'
  AND time >= first_day::timestamp AT TIME ZONE current_setting('TimeZone')
  AND time < (last_day + 1)::timestamp AT TIME ZONE current_setting('TimeZone')
GROUP BY 1, 2, 3
ORDER BY 4 DESC
$$;

-- The views of every day, as version 2 had them (names and columns); a serial's records now in
-- the order of its attempts.
CREATE VIEW judged AS
SELECT record_id, time, station, socket, operator, plan, plan_sha256, serial, verdict,
       (time AT TIME ZONE current_setting('TimeZone'))::date AS day,
       date_trunc('hour', time AT TIME ZONE current_setting('TimeZone')) AS hour
FROM records
WHERE verdict IN ('PASS', 'FAIL');

CREATE VIEW module_days AS
SELECT station, day, serial,
       CASE WHEN (min(turn))[3] = 1 THEN 'PASS' ELSE 'FAIL' END AS first_verdict,
       CASE WHEN (max(turn))[3] = 1 THEN 'PASS' ELSE 'FAIL' END AS last_verdict
FROM (SELECT r.station, r.serial, ktw5093_turn(r.attempt, r.time, r.verdict) AS turn,
             (r.time AT TIME ZONE current_setting('TimeZone'))::date AS day
      FROM records r WHERE r.verdict IN ('PASS', 'FAIL')) AS judged_records
GROUP BY station, day, serial;

CREATE VIEW yield_by_day AS
SELECT station, day,
       count(*) AS tested,
       count(*) FILTER (WHERE last_verdict = 'PASS') AS passed,
       count(*) FILTER (WHERE first_verdict = 'PASS')::double precision / count(*)
           AS first_pass_yield,
       count(*) FILTER (WHERE last_verdict = 'PASS')::double precision / count(*) AS final_yield
FROM module_days
GROUP BY station, day;

-- By hour, by socket, by operator and by plan: each module once within its group.
CREATE VIEW module_groups AS
SELECT station, socket, operator, plan_sha256, day, hour, serial,
       CASE WHEN (min(turn))[3] = 1 THEN 'PASS' ELSE 'FAIL' END AS first_verdict,
       CASE WHEN (max(turn))[3] = 1 THEN 'PASS' ELSE 'FAIL' END AS last_verdict
FROM (SELECT r.station, r.socket, r.operator, r.plan_sha256, r.serial,
             ktw5093_turn(r.attempt, r.time, r.verdict) AS turn,
             (r.time AT TIME ZONE current_setting('TimeZone'))::date AS day,
             date_trunc('hour', r.time AT TIME ZONE current_setting('TimeZone')) AS hour
      FROM records r WHERE r.verdict IN ('PASS', 'FAIL')) AS judged_records
GROUP BY station, socket, operator, plan_sha256, day, hour, serial;

CREATE VIEW yield_by_hour AS
SELECT station, socket, operator, plan_sha256, day, hour,
       count(*) AS tested,
       count(*) FILTER (WHERE last_verdict = 'PASS') AS passed,
       count(*) FILTER (WHERE first_verdict = 'PASS')::double precision / count(*)
           AS first_pass_yield,
       count(*) FILTER (WHERE last_verdict = 'PASS')::double precision / count(*) AS final_yield
FROM module_groups
GROUP BY station, socket, operator, plan_sha256, day, hour;

CREATE VIEW failures_by_step AS
SELECT station, (time AT TIME ZONE current_setting('TimeZone'))::date AS day,
       first_failure AS step, count(*) AS failures
FROM records
WHERE verdict = 'FAIL'
GROUP BY 1, 2, 3
ORDER BY failures DESC;

-- A record's steps with the plan that judged it: the exact limits each was judged by.
CREATE VIEW record_steps AS
SELECT s.record_id, r.serial, r.time, r.station, r.socket, s.position, s.name, s.kind,
       s.expected, s.measured, s.measured_text, s.low_limit, s.high_limit, s.unit, s.verdict,
       s.response_ms, r.plan, r.plan_sha256
FROM steps s
JOIN records r ON r.record_id = s.record_id AND r.time = s.time;
