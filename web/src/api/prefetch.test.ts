import { beforeEach, describe, expect, it, vi } from 'vitest';

const exerciseHistory = vi.fn((id: number) => Promise.resolve([{ id }]));
vi.mock('./client', () => ({ api: { exerciseHistory } }));

const { prefetchHistory, takeHistory } = await import('./prefetch');

describe('prefetched history', () => {
  beforeEach(() => {
    takeHistory(-1, 1e12); // drop what an earlier case left
    exerciseHistory.mockClear();
  });

  it.each([
    // Each case at its own time: a visit moments earlier would count as the same one.
    { name: 'taken at once: the one request', prefetchAt: 1e12, takeId: 7, takeAt: 1e12 + 100, requests: 1 },
    { name: 'taken too late: asked anew', prefetchAt: 2e12, takeId: 7, takeAt: 2e12 + 5000, requests: 2 },
    { name: 'another exercise: asked anew', prefetchAt: 3e12, takeId: 8, takeAt: 3e12 + 100, requests: 2 },
  ])('$name', async ({ prefetchAt, takeId, takeAt, requests }) => {
    prefetchHistory(7, prefetchAt);
    await expect(takeHistory(takeId, takeAt)).resolves.toEqual([{ id: takeId }]);
    expect(exerciseHistory).toHaveBeenCalledTimes(requests);
  });

  it('asks once per visit, however often the route renders, and hands the answer out once', async () => {
    const t = 4e12;
    prefetchHistory(7, t);
    prefetchHistory(7, t + 10);
    await takeHistory(7, t + 20);
    prefetchHistory(7, t + 30); // a re-render after the page took it
    expect(exerciseHistory).toHaveBeenCalledTimes(1);
    await takeHistory(7, t + 40); // a second mount asks for itself
    expect(exerciseHistory).toHaveBeenCalledTimes(2);
  });
});
