"""Timing shared by the Python benchmark scripts of this folder."""
import time


def best_time(repeat, *calls):
    """Best wall time in ms of each call, running the calls in turn in every repetition."""
    best = [float("inf")] * len(calls)
    for _ in range(repeat):
        for i, call in enumerate(calls):
            start = time.perf_counter()
            call()
            best[i] = min(best[i], (time.perf_counter() - start) * 1000.0)
    return best
