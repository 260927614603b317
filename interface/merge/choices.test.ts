import { describe, expect, it, vi } from 'vitest'
import { createChooser } from './choices'
import type { Resolutions } from './mergeLayout'

function harness(load: (r: Resolutions) => Promise<string>) {
  const state = { resolutions: {} as Resolutions, view: 'first' }
  const fail = vi.fn()
  const chooser = createChooser<string>({
    current: () => state.resolutions,
    load,
    commit: (r, view) => {
      state.resolutions = r
      state.view = view
    },
    fail,
  })
  return { state, fail, chooser }
}

describe('choices in the merge window', () => {
  it('keeps the choices and the view as they were when the backend refuses the new view', async () => {
    const { state, fail, chooser } = harness(async (r) => {
      if (r['3'] === 'theirs') throw new Error('refused')
      return `view ${JSON.stringify(r)}`
    })
    await chooser.choose(1, 'ours')
    expect(state.resolutions).toEqual({ 1: 'ours' })
    await chooser.choose(3, 'theirs')
    expect(state.resolutions, 'choices after the failed call').toEqual({ 1: 'ours' })
    expect(state.view).toBe('view {"1":"ours"}')
    expect(fail).toHaveBeenCalledOnce()
  })

  it('builds each choice on the one before, even while that one is still on its way', async () => {
    const answers: ((v: string) => void)[] = []
    const asked: Resolutions[] = []
    const { state, chooser } = harness((r) => {
      asked.push(r)
      return new Promise((resolve) => answers.push(resolve))
    })
    const first = chooser.choose(0, 'ours')
    const second = chooser.choose(2, 'theirs')
    expect(chooser.busy()).toBe(true)
    await vi.waitFor(() => expect(answers).toHaveLength(1))
    answers[0]('a')
    await first
    await vi.waitFor(() => expect(answers).toHaveLength(2))
    answers[1]('b')
    await second
    expect(asked).toEqual([{ 0: 'ours' }, { 0: 'ours', 2: 'theirs' }])
    expect(state.resolutions).toEqual({ 0: 'ours', 2: 'theirs' })
    expect(state.view).toBe('b')
    expect(chooser.busy()).toBe(false)
  })
})
