import { describe, expect, it } from 'vitest'
import { filterChoices } from './choiceFilter'

const choices = [
  { value: 'origin/main', label: 'main on origin' },
  { value: 'feature/main-menu' },
  { value: 'main' },
  { value: '' },
  { value: 'fix', detail: 'A defect repaired' },
]
const values = (typed: string, model = '') => filterChoices(choices, typed, model).map((c) => c.value)

describe('choice filtering', () => {
  it('lists everything but empty values without a query', () => {
    expect(values('  ')).toEqual(['origin/main', 'feature/main-menu', 'main', 'fix'])
  })

  it('puts label matches at the start first, then the rest that contain the text', () => {
    expect(values(' MAIN')).toEqual(['origin/main', 'main', 'feature/main-menu'])
    expect(values('origin')).toEqual(['origin/main'])
  })

  it('shows everything while the text is the chosen value or its label', () => {
    expect(values('main on origin', 'origin/main')).toHaveLength(4)
    expect(values('fix', 'fix')).toHaveLength(4)
  })
})
