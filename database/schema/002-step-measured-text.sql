-- A step's measured value as the report says it ("1 0 0 0", "no answer (3 tries)"): the number
-- alone leaves a failed relay or an unanswered read without what it got.
ALTER TABLE steps ADD COLUMN measured_text text;

-- A record's steps with the plan that judged it: the exact limits each was judged by.
CREATE VIEW record_steps AS
SELECT s.record_id, r.serial, r.time, r.station, r.socket, s.position, s.name, s.kind,
       s.expected, s.measured, s.measured_text, s.low_limit, s.high_limit, s.unit, s.verdict,
       s.response_ms, r.plan, r.plan_sha256
FROM steps s
JOIN records r USING (record_id);
