import { beforeEach, describe, expect, it } from 'vitest'
import type { MenuAction } from '../records'
import { arrange, buildItems } from './contents'
import { ageWeight, matchScore, recency, recordPick, rereadPicks } from './ranking'

beforeEach(() => {
  localStorage.clear()
  rereadPicks()
})

describe('match score', () => {
  it.each([
    ['New Branch…', 'new', 4],
    ['New Branch…', 'branch', 3],
    ['Switch Branch…', 'br', 3],
    ['newBranch', 'branch', 3],
    ['Prune Branches…', 'une', 2],
    ['New Branch…', 'nb', 1],
    ['New Branch…', 'xyz', 0],
    ['Café Crème', 'creme', 3],
    ['Pull Another Branch In…', 'pull branch', 3],
    ['Pull Another Branch In…', 'pull zz', 0],
    ['anything', '   ', 4],
  ])('%s against %s scores %i', (text, query, score) => {
    expect(matchScore(text, query)).toBe(score)
  })
})

describe('recency of picks', () => {
  const day = 86_400_000
  it.each([
    [0, 4], [3_600_000, 4], [3_600_001, 3], [day, 3], [2 * day, 2], [8 * day, 1.5], [31 * day, 1], [91 * day, 0],
  ])('a pick %i ms old weighs %f', (age, weight) => {
    expect(ageWeight(age)).toBe(weight)
  })

  it('counts picks, restarts a forgotten one and survives a reload', () => {
    const now = Date.UTC(2025, 0, 1)
    recordPick('push', now - 100 * day)
    recordPick('push', now)
    expect(recency('push', now)).toBe(4)
    recordPick('push', now)
    expect(recency('push', now + 2 * day)).toBe(4)
    localStorage.setItem('velmor.palettePicks', JSON.stringify({ push: { count: 3, at: now }, bad: { count: 'x' } }))
    rereadPicks()
    expect(recency('push', now)).toBe(12)
    expect(recency('bad', now)).toBe(0)
  })
})

describe('what the palette shows', () => {
  const actions: MenuAction[] = [
    { id: 'new-branch', label: 'New Branch…', menu: 'Branch', bindable: true, shortcut: 'CmdOrCtrl+N' },
    { id: 'prune', label: 'Prune Branches…', menu: 'Branch', bindable: true, shortcut: 'CmdOrCtrl+P' },
    { id: 'push', label: 'Push', menu: 'Repository', bindable: true, shortcut: 'CmdOrCtrl+Shift+U' },
    { id: 'reload', label: 'Reload', menu: 'View', bindable: true, shortcut: 'CmdOrCtrl+Shift+R' },
    { id: 'command-palette', label: 'Command Palette…', menu: 'View', bindable: true, shortcut: 'CmdOrCtrl+K' },
    { id: 'tab-stack', label: 'Requests', menu: 'View', bindable: true, shortcut: 'CmdOrCtrl+5' },
    { id: 'view-history', label: 'History', menu: 'View', bindable: true, shortcut: 'Alt+4' },
  ]
  const items = () => buildItems({
    actions,
    views: [{ label: 'History', hint: 'what has happened here', shortcut: 'Alt+4', command: 'view-history' }],
    unavailable: ['tab-stack'],
    roots: ['/home/me/src/nbody', '/home/me/src/velmor'],
    home: '/home/me',
  })
  const labels = (query: string) => arrange(items(), query, 'all').map((g) => [g.kind, g.items.map((i) => i.label)])

  it('leaves out what a view runs, what cannot run now, and the palette itself', () => {
    expect(items().actions.map((a) => a.value)).toEqual(['new-branch', 'prune', 'push'])
    expect(items().repositories[1].detail).toBe('~/src/velmor')
    expect(labels('')).toEqual([
      ['repositories', ['nbody', 'velmor']], ['views', ['History']], ['actions', ['New Branch…', 'Prune Branches…', 'Push']],
    ])
  })

  it('hides letters in order once anything holds the query whole', () => {
    expect(labels('nb')).toEqual([['repositories', ['nbody']]])
    expect(labels('branch')).toEqual([['actions', ['New Branch…', 'Prune Branches…']]])
    expect(labels('pus')).toEqual([['actions', ['Push']]])
    expect(labels('zzz')).toEqual([])
  })

  it('matches hidden words and ranks what was picked lately first', () => {
    expect(labels('tidy')).toEqual([['actions', ['Prune Branches…']]])
    recordPick('prune')
    expect(arrange(items(), 'b', 'all')[0].items[0].label).toBe('Prune Branches…')
    expect(arrange(items(), 'b', 'actions').map((g) => g.kind)).toEqual(['actions'])
  })
})
