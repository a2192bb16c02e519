-- The line view's bench data (psql -v n=COUNT -f this file): COUNT records over the last year
-- on six stations (four sockets each), one plan, about 6 % failed, a retest now and then;
-- received as they were tested.
-- Schema 002 or later; `ktw5093-db serve` reads it through the same views on either.
INSERT INTO plans (sha256, name, content)
SELECT encode(sha256(convert_to(t, 'UTF8')), 'hex'), 'bench.toml', t
FROM (VALUES (E'[analog]\nAIN0 = [3.9, 4.1]\nAIN1 = { low = 11.9, high = 12.1, unit = "V", marginal = 10 }\n[timing]\nreads = 1\n')) AS p(t)
ON CONFLICT DO NOTHING;

INSERT INTO records (record_id, time, station, socket, operator, serial, attempt, verdict,
                     first_failure, marginal, plan, plan_sha256, software, requests, retries,
                     slowest_response_ms, relays_restored, relays_at_start, readings, received_at)
SELECT gen_random_uuid(), t, 'L' || (g % 6 + 1), ((g / 6) % 4 + 1)::text, 'op' || (g % 17),
       -- one record in ten a retest of the module its station tested before
       'SN' || CASE WHEN g % 10 = 1 THEN g - 6 ELSE g END, 1,
       CASE WHEN fail THEN 'FAIL' ELSE 'PASS' END,
       CASE WHEN fail THEN (ARRAY['read 1 AIN0', 'read 1 AIN1', 'relay 2 on DO', 'read 1 DI3'])[1 + g % 4]
            ELSE '' END,
       '', 'bench.toml', (SELECT sha256 FROM plans WHERE name = 'bench.toml' LIMIT 1),
       'bench', 23, 0, 12.5, 'yes', '{0,0,0,0}',
       ARRAY[4 + 0.03 * (random() - 0.5), 12 + 0.04 * (random() - 0.5), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1],
       t
FROM (SELECT g, now() - interval '365 days' * (1 - g::double precision / :n) AS t,
             random() < 0.06 AS fail
      FROM generate_series(1, :n) AS g) AS s;
ANALYZE records;
