export function PageTitle({ title }: { title: string }) {
  return (
    <div className="mx-auto max-w-4xl px-8 py-6">
      <h1 className="text-2xl font-semibold">{title}</h1>
    </div>
  );
}
