import { describe, expect, it } from 'vitest'
import { computed, ref } from 'vue'
import { builtOnOpening } from './builtOnOpening'

describe('parts built on opening', () => {
  it('builds a part in the same change that first opens it, and keeps it built once closed', () => {
    const settings = ref(false)
    const asked = ref<string | null>('already asked')
    const question = computed(() => asked.value !== null)
    const built = builtOnOpening({ settings, question })
    expect(built).toEqual({ settings: false, question: true })
    settings.value = true
    expect(built.settings).toBe(true) // no tick in between: the render that shows it open builds it
    settings.value = false
    asked.value = null
    expect(built).toEqual({ settings: true, question: true })
  })
})
