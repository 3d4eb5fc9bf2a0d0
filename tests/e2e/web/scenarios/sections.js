// Two settings calls, the second as soon as the first has answered (it made the window,
// whose page is still loading), each asking for another section.
export async function run({ bridge, report, spec }) {
  const answers = [];
  for (const section of spec.sections) answers.push(await bridge.invoke("open_settings_window", { section }));
  report("sections-asked", { answers });
}
