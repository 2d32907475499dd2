import { beforeEach, describe, expect, it, vi } from 'vitest';

const exerciseProgress = vi.fn((id: number) => Promise.resolve({ exercise_id: id }));
vi.mock('../api/client', () => ({ api: { exerciseProgress } }));

const { prefetchProgress, takeProgress } = await import('./prefetch');

describe('prefetched progress', () => {
  beforeEach(() => {
    takeProgress(-1, 1e12); // drop what an earlier case left
    exerciseProgress.mockClear();
  });

  it.each([
    // Each case at its own time: a visit moments earlier would count as the same one.
    { name: 'taken at once: the one request', prefetchAt: 1e12, takeId: 7, takeAt: 1e12 + 100, requests: 1 },
    { name: 'taken too late: asked anew', prefetchAt: 2e12, takeId: 7, takeAt: 2e12 + 5000, requests: 2 },
    { name: 'another exercise: asked anew', prefetchAt: 3e12, takeId: 8, takeAt: 3e12 + 100, requests: 2 },
  ])('$name', async ({ prefetchAt, takeId, takeAt, requests }) => {
    prefetchProgress(7, prefetchAt);
    await expect(takeProgress(takeId, takeAt)).resolves.toEqual({ exercise_id: takeId });
    expect(exerciseProgress).toHaveBeenCalledTimes(requests);
  });

  it('asks once per visit, however often the route renders, and hands the answer out once', async () => {
    const t = 4e12;
    prefetchProgress(7, t);
    prefetchProgress(7, t + 10);
    await takeProgress(7, t + 20);
    prefetchProgress(7, t + 30); // a re-render after the page took it
    expect(exerciseProgress).toHaveBeenCalledTimes(1);
    await takeProgress(7, t + 40); // a second mount asks for itself
    expect(exerciseProgress).toHaveBeenCalledTimes(2);
  });
});
