import { Loader2, RefreshCw } from "lucide-react";
import { toast } from "sonner";
import { checkForUpdate } from "../../components/update/updateChecker";
import { useUpdateStore } from "../../stores/updateStore";
import { SECONDARY, SettingsCard } from "./SettingsCard";

export const SUPPORT_EMAIL = "support@orvanta.app";

export function AboutTab({ version }: { version: string }) {
  const checking = useUpdateStore((s) => s.status === "checking");

  const check = async () => {
    const r = await checkForUpdate(true);
    if (r.status === "latest") toast.success("已是最新版本");
    else if (r.status === "error") toast.error(`检查更新失败: ${r.message}`);
  };

  return (
    <div className="flex flex-col gap-4">
      <h2 className="text-lg font-semibold">关于</h2>
      <SettingsCard className="flex flex-col items-start gap-3">
        <div>
          <p className="text-xl font-semibold">Orvanta</p>
          <p className="text-sm text-stone-500 dark:text-stone-400" data-testid="about-version">
            v{version}
          </p>
        </div>
        <button
          type="button"
          disabled={checking}
          onClick={() => void check()}
          className={SECONDARY}
        >
          {checking ? (
            <Loader2 className="h-4 w-4 animate-spin" />
          ) : (
            <RefreshCw className="h-4 w-4" />
          )}
          {checking ? "检查中..." : "检查更新"}
        </button>
      </SettingsCard>
      <p className="text-sm text-stone-500 dark:text-stone-400">
        有问题或需求可以反馈至{" "}
        <a
          href={`mailto:${SUPPORT_EMAIL}`}
          className="text-amber-700 hover:underline dark:text-amber-400"
        >
          {SUPPORT_EMAIL}
        </a>
      </p>
    </div>
  );
}
