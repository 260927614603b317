// Every menu id has exactly one action: the shell's own or one area's, never both, never none.
import { describe, expect, it, vi } from 'vitest'

const backend = await vi.hoisted(async () => (await import('../app/testing/backend')).fakeBackend())
vi.mock('../framework/core', () => backend.core)
const { areas } = await import('./areas')
const { menuIds } = await import('../app/shell/menuDispatch')
const { shellMenuIds } = await import('../app/shell/shellMenu')

describe('the areas of the window', () => {
  it('answer each menu id once between them and the shell', () => {
    const owners = new Map<string, number>()
    for (const id of [...shellMenuIds, ...areas.flatMap((area) => Object.keys(area.menu ?? {}))]) owners.set(id, (owners.get(id) ?? 0) + 1)
    expect([...owners.keys()].sort()).toEqual([...menuIds].sort())
    expect([...owners].filter(([, count]) => count > 1)).toEqual([])
  })
})
