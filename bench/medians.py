"""The one way the overhead benchmarks report: both medians with the times they come from, and
their ratio against the goal."""
import statistics


def report_ratio(baseline_name, baseline_times, ours_name, our_times, goal):
    """Prints the baseline's and our median (in seconds) and ours over the baseline's."""
    ours, baseline = statistics.median(our_times), statistics.median(baseline_times)
    print(f"{baseline_name} (baseline): median {baseline:.3f} s  "
          f"{[round(t, 3) for t in baseline_times]}")
    print(f"{ours_name}: median {ours:.3f} s  {[round(t, 3) for t in our_times]}")
    print(f"ratio: {ours / baseline:.3f}  (goal <= {goal})")
