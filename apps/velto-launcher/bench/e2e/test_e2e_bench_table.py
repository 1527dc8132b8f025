"""The benchmark's table arithmetic: the spread of paired runs, the verdict against a target
("unsure" when the runs fall on both sides of it), and steal time left out of the quiet wait."""

import contextlib
import io
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import e2e_bench  # noqa: E402


def test_paired_ratios_pair_run_by_run_and_skip_missing_sides():
    assert e2e_bench.paired_ratios([10, 20, None, 40], [10, 10, 5, 0]) == [1.0, 2.0]
    assert e2e_bench.spread_of(e2e_bench.paired_ratios([9, 12, 10], [10, 10, 10])) == (0.9, 1.2)
    assert e2e_bench.spread_of([]) is None


@pytest.mark.parametrize("ratio, spread, target, at_most, expected", [
    (1.00, (0.95, 1.04), 1.05, True, True),        # every run under the target
    (1.00, (0.95, 1.05), 1.05, True, True),        # on the target meets it
    (1.20, (1.10, 1.30), 1.05, True, False),       # every run over it
    (1.00, (0.90, 1.22), 1.05, True, "unsure"),    # a miss or noise: the runs cross it
    (1.10, (0.90, 1.22), 1.05, True, "unsure"),
    (1.10, (1.06, 1.20), 1.05, True, False),
    (1.30, (1.25, 1.40), 1.20, False, True),       # "at least" targets the other way round
    (1.30, (1.10, 1.40), 1.20, False, "unsure"),
    (1.00, None, 1.05, True, True),                # no runs to spread: the ratio alone
    (1.00, (0.9, 1.2), None, True, None),          # no target, no verdict
])
def test_verdict_is_unsure_when_the_spread_crosses_the_target(ratio, spread, target, at_most,
                                                               expected):
    assert e2e_bench.verdict(ratio, spread, target, at_most) == expected


def test_ratio_row_gives_medians_spread_and_verdict():
    row = e2e_bench.ratio_row("capture (ms)", [100, 130, 98], [100, 100, 100], 1.05)
    name, value, limit, ratio, target, met, limit_name, spread = row
    assert (name, value, limit, ratio) == ("capture (ms)", 100, 100, 1.0)
    assert spread == (0.98, 1.3) and met == "unsure"
    assert (target, limit_name) == ("≤ 1.05 × baseline", "baseline")
    assert e2e_bench.ratio_row("x", [90, 95], [100, 100], 1.05)[5] is True
    assert e2e_bench.ratio_row("x", [1, 2], [3, 4])[5] is None


def test_the_table_prints_the_spread_and_unsure_and_takes_rows_without_one():
    rows = [e2e_bench.ratio_row("noisy (ms)", [100, 130, 98], [100, 100, 100], 1.05),
            ("older row (ms)", 10.0, 20.0, 0.5, "≤ 1.00 × baseline", True, "baseline")]
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        e2e_bench.print_table(rows, "0.10 0.20 0.30", "Steal time: 3.0% of processor time")
    text = out.getvalue()
    noisy = next(line for line in text.splitlines() if line.startswith("noisy"))
    assert "0.980-1.300" in noisy and noisy.rstrip().endswith("unsure")
    older = next(line for line in text.splitlines() if line.startswith("older row"))
    assert " - " in older and older.rstrip().endswith("yes")
    assert "Steal time: 3.0%" in text


def stat_line(user, idle, steal):
    return f"cpu  {user} 0 0 {idle} 0 0 0 {steal} 0 0\ncpu0 ...\n"


def test_steal_is_neither_busy_nor_idle_in_the_quiet_wait(monkeypatch):
    # Each reading: 1 jiffy of work, 99 idle and 900 stolen since the last. Counted as busy, the
    # steal would keep the machine from ever looking quiet (90 % busy).
    readings = iter(stat_line(1 + i, 99 * (i + 1), 900 * (i + 1)) for i in range(100))
    monkeypatch.setattr(e2e_bench.pathlib.Path, "read_text", lambda self: next(readings))
    monkeypatch.setattr(e2e_bench.time, "sleep", lambda seconds: None)
    monkeypatch.setattr(e2e_bench, "QUIET", {"waits": 0, "timed_out": 0, "steal": 0, "watched": 0})
    e2e_bench.wait_quiet(limit=1e9)
    assert e2e_bench.QUIET["waits"] == 1 and e2e_bench.QUIET["timed_out"] == 0
    assert e2e_bench.QUIET["steal"] == 900 and e2e_bench.QUIET["watched"] == 1000
    assert e2e_bench.steal_share({"all": 0, "steal": 0}, {"all": 100, "steal": 900}) == 0.9
    assert "90.0% steal" in e2e_bench.steal_summary(0.9)


def test_micro_runs_are_read_per_repetition(tmp_path):
    runs = [{"name": "BM_A", "run_name": "BM_A", "run_type": "iteration", "cpu_time": t,
             "time_unit": "ms", "bytes_per_second": b} for t, b in ((1.0, 4e9), (2.0, 2e9))]
    median = {"name": "BM_A_median", "run_name": "BM_A", "run_type": "aggregate",
              "aggregate_name": "median", "cpu_time": 1.5, "time_unit": "ms",
              "bytes_per_second": 3e9}
    path = tmp_path / "micro.json"
    path.write_text(e2e_bench.json.dumps({"benchmarks": [*runs, median]}))
    micro = e2e_bench.load_micro(path)
    assert micro["BM_A"]["seconds"] == pytest.approx(1.5e-3)
    assert e2e_bench.micro_runs(micro, "BM_A", "bytes_per_second", 1e-9) == [4.0, 2.0]


def test_the_soak_holds_the_end_to_the_count_held_most_after_warm_up():
    def taken(threads, descriptors=52, web=9):
        return {"descriptors": descriptors, "threads": threads, "web_processes": web,
                "thread_names": {"ReceiveQueue": threads - 46}}

    # A closed page's connection thread gone before the next page's came: one sample short.
    dipped = [taken(56)] * 3 + [taken(55, 51, 8)] + [taken(56)] * 56
    steady = e2e_bench.soak_bench.steady_counts(dipped)
    assert (steady["threads"], steady["descriptors"], steady["web_processes"]) == (56, 52, 9)
    assert steady["thread_names"] == {"ReceiveQueue": 10} and steady["samples"] == 60
    # A count that only went up over the minute is held to its lower value.
    assert e2e_bench.soak_bench.steady_counts([taken(56)] * 30 + [taken(57)] * 30)["threads"] == 56
