import { describe, expect, it } from 'vitest'
import { patchRows, type RowMarkup } from './rowGroup'

const row = (key: number, text = `line ${key}`): RowMarkup => ({ key: String(key), html: `<div data-key="${key}">${text}</div>` })
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i)

describe('a group of rows written from their markup', () => {
  it.each([
    ['a first drawing', [], range(0, 5), []],
    ['a far jump writes every row anew', range(0, 5), range(500, 505), []],
    ['a move down keeps the rows that stay', range(0, 5), range(2, 8), []],
    ['a move up keeps the rows that stay', range(10, 15), range(7, 12), []],
    ['a window that grows at both ends', range(10, 12), range(8, 14), []],
    ['a row whose markup changed is written anew in its place', range(0, 5), range(0, 5), [2]],
    ['rows taken out of the middle (a fold closed)', range(0, 8), [0, 1, 6, 7], []],
    ['every row gone', range(0, 3), [], []],
  ] as const)('%s', (_name, before, after, changed) => {
    const group = document.createElement('div')
    patchRows(group, before.map((k) => row(k)))
    const old = new Map([...group.children].map((el) => [(el as HTMLElement).dataset.key, el]))
    patchRows(group, after.map((k) => row(k, (changed as readonly number[]).includes(k) ? `edited ${k}` : `line ${k}`)))
    expect([...group.children].map((el) => el.textContent)).toEqual(after.map((k) => ((changed as readonly number[]).includes(k) ? `edited ${k}` : `line ${k}`)))
    for (const el of group.children) {
      const key = Number((el as HTMLElement).dataset.key)
      const stays = (before as readonly number[]).includes(key) && !(changed as readonly number[]).includes(key)
      expect(el === old.get(String(key)), `row ${key} ${stays ? 'keeps' : 'gets a new'} element`).toBe(stays)
    }
  })

  it('writes what the markup says and nothing it does not', () => {
    const group = document.createElement('div')
    group.innerHTML = '<p>left from before</p>'
    patchRows(group, [row(1), row(2)])
    expect(group.innerHTML).toBe('<div data-key="1">line 1</div><div data-key="2">line 2</div>')
    // a child the group did not write is never taken for a row
    group.prepend(document.createElement('p'))
    patchRows(group, [row(2), row(3)])
    expect(group.innerHTML).toBe('<div data-key="2">line 2</div><div data-key="3">line 3</div>')
  })
})
