// A dialog's shadow is an image laid around its box (see dialogShadow): it must look as the box
// shadow it stands for, `shadow-lg`, drawn by the browser itself.
import { expect, test } from './fixtures'

test('a dialog\'s shadow image looks as the box shadow it stands for', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('README.md', 'shadow\n')
  repo.commitAll('first')
  repo.git('tag', 'v1')
  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  await page.keyboard.press('Control+t')
  const dialog = page.getByRole('dialog', { name: 'Tags' })
  await expect(dialog.getByTestId('tag-row')).toHaveCount(1, { timeout: 15000 })
  // still, so that only the shadow differs between the two pictures
  await expect(dialog.getByRole('status')).toHaveCount(0)
  const box = (await dialog.boundingBox())!
  const clip = { x: box.x - 40, y: box.y - 40, width: box.width + 80, height: box.height + 80 }
  const picture = () => page.screenshot({ clip, animations: 'disabled' })
  const imaged = await picture()
  const shadowDrawn = (how: 'image' | 'box' | 'none') => dialog.evaluate((el, how) => {
    el.querySelector<HTMLElement>(':scope > [aria-hidden="true"]')!.style.display = how === 'image' ? '' : 'none'
    el.style.boxShadow = how === 'box' ? '0 10px 15px -3px #0000001a, 0 4px 6px -4px #0000001a' : ''
  }, how)
  await shadowDrawn('box')
  const drawn = await picture()
  await shadowDrawn('none')
  const plain = await picture()

  // The largest difference of a colour channel between two pictures, out of 255, where the
  // shadow is: outside the box, and in its corners' rounding. The box's inside is left out: the
  // box sits between pixels (its height is centred), and whether its layer is painted with a box
  // shadow or not may round the anti-aliased edges of its buttons and fields apart by a pixel.
  const inside = { left: 40 + 8, top: 40 + 8, right: 40 + box.width - 8, bottom: 40 + box.height - 8 }
  const difference = (a: Buffer, b: Buffer) => page.evaluate(async ([a, b, inside]) => {
    const decoded = async (text: string) => {
      const image = new Image()
      image.src = `data:image/png;base64,${text}`
      await image.decode()
      const canvas = document.createElement('canvas')
      canvas.width = image.width
      canvas.height = image.height
      const context = canvas.getContext('2d')!
      context.drawImage(image, 0, 0)
      return context.getImageData(0, 0, image.width, image.height)
    }
    const [{ data: x, width }, { data: y }] = await Promise.all([decoded(a), decoded(b)])
    let most = 0
    for (let i = 0; i < x.length; i++) {
      const pixel = i >> 2
      const [px, py] = [pixel % width, Math.floor(pixel / width)]
      if (px >= inside.left && px < inside.right && py >= inside.top && py < inside.bottom) continue
      most = Math.max(most, Math.abs(x[i] - y[i]))
    }
    return most
  }, [a.toString('base64'), b.toString('base64'), inside] as const)
  // The two blurs round apart by a few levels, most along the box's lower edge when the box
  // sits between pixels (its height is centred); the shadow itself is some 18 levels deep over
  // the dimmed window.
  const apart = await difference(imaged, drawn)
  expect(apart).toBeLessThanOrEqual(10)
  expect(await difference(drawn, plain)).toBeGreaterThan(apart)
})
