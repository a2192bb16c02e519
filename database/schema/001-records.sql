-- The line's records: one row per module test, its steps, the plans judged by, and the figures
-- a line manager asks for. Applied by `ktw5093-db init` in one transaction.

CREATE TABLE plans (
    sha256 text PRIMARY KEY CHECK (sha256 ~ '^[0-9a-f]{64}$'),
    name text NOT NULL,
    content text NOT NULL,
    stored_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE records (
    record_id uuid PRIMARY KEY,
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
    received_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX records_time ON records (time);
CREATE INDEX records_serial ON records (serial, time);
CREATE INDEX records_station ON records (station, time);

-- Filled where the sender has the judged steps (the check program); a record sent from a
-- results file has its readings and first failure only.
CREATE TABLE steps (
    record_id uuid NOT NULL REFERENCES records (record_id),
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
    PRIMARY KEY (record_id, position)
);

-- The judged tests (PASS or FAIL) with the local day and hour they belong to: the session's
-- time zone (SET TIME ZONE) takes the station's place.
CREATE VIEW judged AS
SELECT record_id, time, station, socket, operator, plan, plan_sha256, serial, verdict,
       (time AT TIME ZONE current_setting('TimeZone'))::date AS day,
       date_trunc('hour', time AT TIME ZONE current_setting('TimeZone')) AS hour
FROM records
WHERE verdict IN ('PASS', 'FAIL');

-- Each module (serial) once per station and day: its first and last verdict of the day, as the
-- station counts them.
CREATE VIEW module_days AS
SELECT DISTINCT ON (station, day, serial)
       station, day, serial,
       first_value(verdict) OVER w AS first_verdict,
       last_value(verdict) OVER w AS last_verdict
FROM judged
WINDOW w AS (PARTITION BY station, day, serial ORDER BY time, record_id
             ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING);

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
SELECT DISTINCT ON (station, socket, operator, plan_sha256, hour, serial)
       station, socket, operator, plan_sha256, day, hour, serial,
       first_value(verdict) OVER w AS first_verdict,
       last_value(verdict) OVER w AS last_verdict
FROM judged
WINDOW w AS (PARTITION BY station, socket, operator, plan_sha256, hour, serial
             ORDER BY time, record_id
             ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING);

CREATE VIEW yield_by_hour AS
SELECT station, socket, operator, plan_sha256, day, hour,
       count(*) AS tested,
       count(*) FILTER (WHERE last_verdict = 'PASS') AS passed,
       count(*) FILTER (WHERE first_verdict = 'PASS')::double precision / count(*)
           AS first_pass_yield,
       count(*) FILTER (WHERE last_verdict = 'PASS')::double precision / count(*) AS final_yield
FROM module_groups
GROUP BY station, socket, operator, plan_sha256, day, hour;

-- Failures by step, most first (a Pareto): the first failing step of each failed test.
CREATE VIEW failures_by_step AS
SELECT station, (time AT TIME ZONE current_setting('TimeZone'))::date AS day,
       first_failure AS step, count(*) AS failures
FROM records
WHERE verdict = 'FAIL'
GROUP BY 1, 2, 3
ORDER BY failures DESC;
